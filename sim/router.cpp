/*
 * Matches request paths to registered handlers, gives those handlers their helpers for reading and
 * changing simulator state, and writes JSON answers. match() walks the routes in the order add()
 * stored them and returns a handler with its captured path segments, which a handler reads through
 * Call::param(). Reads that serve an account go through one ownership test, and delayed changes go
 * through later() into the state's schedule. Keys starting with an underscore stay in stored
 * objects and are dropped only when publicJSON() writes the text.
 */
#include "sim/router.h"

#include <absl/strings/str_split.h>
#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <ctime>
#include <utility>

#include "common/absl_view.h"
#include "sim/service.h"

namespace sim {

Reply ok(Json body) { return Reply{200, std::move(body)}; }
Reply created(Json body) { return Reply{201, std::move(body)}; }
Reply accepted(Json body) { return Reply{202, std::move(body)}; }
Reply noContent() {
  Reply r{204, nullptr};
  // Setting raw, even to empty text, keeps the null body from being sent as JSON.
  r.raw = "";
  return r;
}

Reply apiError(int status, std::string_view name, std::vector<std::string> errors) {
  return Reply{status, Json{{"error_name", name}, {"errors", std::move(errors)}}};
}

Reply notFound(std::string_view resourceType) {
  return apiError(404, "not_found", {"Resource not found: " + std::string(resourceType)});
}

Reply unprocessable(std::vector<std::string> errors) {
  return apiError(422, "invalid_parameters", std::move(errors));
}

// An absent name gives an empty string. match() never captures an empty segment, so the two cases
// do not collide for path parameters.
std::string Call::param(std::string_view name) const {
  auto it = params.find(std::string(name));
  return it == params.end() ? std::string() : it->second;
}

TimePoint Call::now() const { return service.now(); }

std::string Call::timestamp(TimePoint t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string Call::timestamp() const { return timestamp(now()); }

// The root must already end in a slash, since the version segment is appended directly.
std::string Call::url(std::string_view collection, std::string_view id) const {
  return service.root + "1.0/" + std::string(collection) + "/" + std::string(id);
}

void Call::later(std::function<void(State&)> action) const {
  state.schedule(now() + service.stateDelay(), std::move(action));
}

void Call::transition(std::string_view collection, std::string_view id, std::string_view field,
                      Json value) const {
  // The views are copied into owned strings because the action runs after the caller's buffers may
  // be gone. The object is looked up again by id at that time, so no pointer into the state is
  // held across the delay.
  later([c = std::string(collection), i = std::string(id), f = std::string(field),
         v = std::move(value)](State& s) {
    if (Json* o = s.find(c, i)) (*o)[f] = v;
  });
}

void Call::removeLater(std::string_view collection, std::string_view id) const {
  later([c = std::string(collection), i = std::string(id)](State& s) { s.erase(c, i); });
}

namespace {
// An object with no owner key, or a null one, is visible to every account.
bool visibleTo(const Json& object, const std::string& account) {
  auto it = object.find("_account");
  return it == object.end() || it->is_null() || *it == account;
}
}  // namespace

// A missing object and one of another account both give nullptr, so a handler answers the same for
// either.
Json* Call::owned(std::string_view collection, std::string_view id) {
  Json* o = state.find(collection, id);
  return o != nullptr && visibleTo(*o, account) ? o : nullptr;
}

Json Call::listOwned(std::string_view collection) {
  Json out = Json::array();
  for (const Json* o : visible(collection)) out.push_back(*o);
  return out;
}

std::vector<const Json*> Call::visible(std::string_view collection) const {
  std::vector<const Json*> out = std::as_const(state).all(collection);
  std::erase_if(out, [&](const Json* o) { return !visibleTo(*o, account); });
  return out;
}

// Builds the array text by hand from cached pieces. The cache key holds collection, account and id
// but not the renderer, so a collection needs the same rendering wherever it is listed, and the
// result must depend on nothing else that varies between calls.
Reply Call::listOf(std::string_view collection, const std::function<Json(Call&, const Json&)>& render) {
  std::string text = "[";
  const std::string prefix = std::string(collection) + "/" + account + "/";
  for (const Json* o : visible(collection)) {
    // Only the opening bracket is present before the first object, so a size above 1 means a comma
    // is due.
    if (text.size() > 1) text += ',';
    text +=
        std::as_const(state).memo(prefix + o->value("id", ""), [&] { return publicJSON(render(*this, *o)); });
  }
  text += ']';
  Reply reply = ok(nullptr);
  reply.raw = std::move(text);
  return reply;
}

const Json* Call::lookup(std::string_view collection, std::string_view id) const {
  return std::as_const(state).find(collection, id);
}

// The record is only built here; the caller still has to put it into the state.
Json Call::newRecord(std::string_view collection, std::string_view idPrefix, std::string_view resourceType) {
  std::string id = state.newId(idPrefix);
  return Json{{"id", id},
              {"url", url(collection, id)},
              {"resource_type", resourceType},
              {"created_at", timestamp()},
              {"_account", account}};
}

Json Call::summary(std::string_view collection, std::string_view id,
                   std::initializer_list<const char*> keys) const {
  const Json* o = lookup(collection, id);
  if (o == nullptr) return nullptr;
  Json out{{"id", o->value("id", "")},
           {"url", o->value("url", "")},
           {"resource_type", o->value("resource_type", "")}};
  // A requested key the object lacks is left out rather than written as null.
  for (const char* k : keys) {
    if (auto it = o->find(k); it != o->end()) out[k] = *it;
  }
  return out;
}

namespace {
// Empty pieces are skipped, so "/1.0//servers/" and "/1.0/servers" both give "1.0", "servers".
std::vector<std::string> splitPath(std::string_view path) {
  return absl::StrSplit(kx::toAbslView(path), '/', absl::SkipEmpty());
}

bool isCapture(const std::string& seg) { return seg.size() > 2 && seg.front() == '{' && seg.back() == '}'; }
// "{name*}" as the last segment captures the rest of the path (one segment or more).
bool isRestCapture(const std::string& seg) { return isCapture(seg) && seg[seg.size() - 2] == '*'; }
}  // namespace

void Router::add(std::string method, std::string_view pattern, Handler handler) {
  routes_.push_back(Route{std::move(method), splitPath(pattern), std::move(handler)});
}

// The first route in registration order that fits path and method wins, so a literal route must be
// added before a capture route of the same shape. The returned handler pointer refers into
// routes_, so adding routes later can invalidate it.
std::optional<Router::Match> Router::match(std::string_view method, std::string_view path) const {
  auto segs = splitPath(path);
  std::optional<Match> found;
  for (const auto& r : routes_) {
    bool rest = !r.segments.empty() && isRestCapture(r.segments.back());
    // A rest capture needs at least one segment of its own: "/files/{path*}" has two segments, so
    // "/files" is rejected while "/files/a/b" passes and yields path = "a/b".
    if (rest ? segs.size() < r.segments.size() : r.segments.size() != segs.size()) continue;
    Match m;
    bool fits = true;
    for (std::size_t i = 0; i < r.segments.size() && fits; ++i) {
      if (rest && i + 1 == r.segments.size()) {
        // Drops the brace, star and brace: "{name*}" has 7 characters, so 4 are taken from index
        // 1.
        m.params[r.segments[i].substr(1, r.segments[i].size() - 3)] =
            fmt::format("{}", fmt::join(segs.begin() + static_cast<std::ptrdiff_t>(i), segs.end(), "/"));
      } else if (isCapture(r.segments[i])) {
        m.params[r.segments[i].substr(1, r.segments[i].size() - 2)] = segs[i];
      } else {
        fits = r.segments[i] == segs[i];
      }
    }
    if (!fits) continue;
    if (r.method == method) {
      m.handler = &r.handler;
      return m;
    }
    // The path fits but the method differs. The search goes on, as a later route may have the
    // right method; otherwise this empty Match reports a known path.
    if (!found) found = Match{};
  }
  return found;
}

namespace {

void writeString(const std::string& text, std::string& out) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  // Unsigned bytes matter: with a signed char, UTF-8 bytes from 0x80 up would be negative and pass
  // the control character test below.
  for (unsigned char ch : text) {
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (ch < 0x20) {
          out += "\\u00";
          out += hex[ch >> 4];
          out += hex[ch & 0xf];
        } else {
          out += static_cast<char>(ch);
        }
    }
  }
  out += '"';
}

template <class N>
void writeNumber(N n, std::string& out) {
  // The longest 64-bit integer text is 20 characters, so the conversion cannot run out of room.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

void writePublic(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& key = it.key();
        // Skipped before the comma logic, so a hidden first key leaves no stray comma. Its whole
        // subtree goes with it.
        if (!key.empty() && key.front() == '_') continue;
        if (!first) out += ',';
        first = false;
        writeString(key, out);
        out += ':';
        writePublic(it.value(), out);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& v : value) {
        if (!first) out += ',';
        first = false;
        writePublic(v, out);
      }
      out += ']';
      return;
    }
    case Json::value_t::string:
      writeString(value.get_ref<const std::string&>(), out);
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      writeNumber(value.get<std::int64_t>(), out);
      return;
    case Json::value_t::number_unsigned:
      writeNumber(value.get<std::uint64_t>(), out);
      return;
    case Json::value_t::number_float:
      // The library's own formatting is used for floats; it writes NaN and infinities as null. No
      // text is involved, so its UTF-8 check cannot throw.
      out += value.dump();
      return;
    default:
      out += "null";
      return;
  }
}

}  // namespace

std::string publicJSON(const Json& value) {
  std::string out;
  out.reserve(256);
  writePublic(value, out);
  return out;
}

}  // namespace sim
