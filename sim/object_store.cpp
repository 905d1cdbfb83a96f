/*
 * Simulates a Swift-style object store on top of the shared State. Each container is one JSON
 * record in the "containers" collection, and its objects are nested inside it, so counts and sizes
 * are computed from that record when asked for. Each route handler first calls refuse, which
 * checks the token and sets c.account; container() builds its lookup key from that account and
 * must come after it. Handlers then read or change the record and answer through swiftReply, while
 * listings pass through listingPage. storeObject does no token check and can be called without a
 * request.
 */
#include "sim/object_store.h"

#include <absl/strings/ascii.h>
#include <absl/strings/match.h>
#include <absl/strings/str_split.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "common/absl_view.h"
#include "sim/service.h"

namespace sim {

namespace {

constexpr std::string_view kDefaultPolicy = "Policy-0";
constexpr std::array kPolicies = {"Policy-0", "Reduced-Redundancy"};
// Container headers kept as they are sent, in lower case.
constexpr std::array kSystemHeaders = {"x-container-read",     "x-container-write",   "x-container-sync-to",
                                       "x-container-sync-key", "x-versions-location", "x-history-location"};
constexpr std::string_view kMetaPrefix = "x-container-meta-";
constexpr std::string_view kRemoveMetaPrefix = "x-remove-container-meta-";
constexpr std::string_view kRemovePrefix = "x-remove-";
// Name and value limits count bytes of one item, while the count and overall limits apply to the
// container's metadata after a request has been merged in.
constexpr std::size_t kMaxMetaName = 128;
constexpr std::size_t kMaxMetaValue = 256;
constexpr std::size_t kMaxMetaCount = 90;
constexpr std::size_t kMaxMetaOverall = 4096;
constexpr std::size_t kMaxContainerName = 256;

std::string lower(std::string_view s) { return absl::AsciiStrToLower(kx::toAbslView(s)); }

// The policy's own spelling; names are matched without regard to letter case.
std::optional<std::string> knownPolicy(std::string_view name) {
  for (std::string_view p : kPolicies)
    if (absl::EqualsIgnoreCase(kx::toAbslView(p), kx::toAbslView(name))) return std::string(p);
  return std::nullopt;
}

// The sync realms this store knows, and the hosts a sync URL may name.
constexpr std::string_view kSyncRealm = "kestrane";
constexpr std::string_view kSyncCluster = "coffra";
constexpr std::array kAllowedSyncHosts = {"127.0.0.1", "localhost", "::1"};

// Swift's checks of X-Container-Sync-To: a realm form "//realm/cluster/account/container"
// of a known realm and cluster, or an http(s) URL with a path, without query, parameters
// or fragment, to an allowed host. The error text, or nullopt when valid.
std::optional<std::string> syncToError(std::string_view value) {
  // Slashes are trimmed from a working copy, so "//kestrane/coffra/acc/box/" does not split into a
  // fifth, empty part.
  std::string v(value);
  while (!v.empty() && v.back() == '/') v.pop_back();
  if (v.empty()) return std::nullopt;
  if (v.starts_with("//")) {
    // "//kestrane/coffra/acc/box" gives the four parts realm, cluster, account and container.
    // Realm and cluster are compared in lower case; the account and container are not looked up.
    const std::vector<std::string> parts = absl::StrSplit(absl::string_view(v).substr(2), '/');
    if (parts.size() != 4) return "Invalid X-Container-Sync-To format '" + std::string(value) + "'";
    if (lower(parts[0]) != kSyncRealm) return "No realm key for '" + parts[0] + "'";
    if (lower(parts[1]) != kSyncCluster)
      return "No cluster endpoint for '" + parts[0] + "' '" + parts[1] + "'";
    return std::nullopt;
  }
  // Without "://" the scheme is empty and is refused just below, so colon + 3 is reached only with
  // a real position.
  std::size_t colon = v.find("://");
  std::string scheme = colon == std::string::npos ? "" : lower(v.substr(0, colon));
  if (scheme != "http" && scheme != "https")
    return "Invalid scheme '" + scheme + "' in X-Container-Sync-To, must be \"//\", \"http\", or \"https\".";
  std::string rest = v.substr(colon + 3);
  std::size_t pathStart = rest.find_first_of("/?#;");
  std::string authority = rest.substr(0, pathStart);
  std::string tail = pathStart == std::string::npos ? "" : rest.substr(pathStart);
  std::size_t extras = tail.find_first_of("?#;");
  std::string path = tail.substr(0, extras);
  if (path.empty()) return "Path required in X-Container-Sync-To";
  if (extras != std::string::npos) return "Params, queries, and fragments not allowed in X-Container-Sync-To";
  // Leaves the bare host: "u@localhost:8080" becomes "localhost", and "[::1]:8080" becomes "::1".
  // Brackets are handled before the port because an IPv6 address has colons of its own.
  std::string host = authority.substr(authority.find('@') == std::string::npos ? 0 : authority.find('@') + 1);
  if (host.starts_with("[")) {
    host = host.substr(1, host.find(']') - 1);
  } else if (auto port = host.rfind(':'); port != std::string::npos) {
    host = host.substr(0, port);
  }
  host = lower(host);
  if (std::ranges::find(kAllowedSyncHosts, host) == kAllowedSyncHosts.end())
    return "Invalid host '" + host + "' in X-Container-Sync-To";
  return std::nullopt;
}

// Swift counts a container name's length in characters and refuses NUL and invalid UTF-8.
bool validUTF8WithoutNul(std::string_view s, std::size_t& characters) {
  characters = 0;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the sequence length: 0 for one byte, then 110, 1110 and
    // 11110 for two, three and four. Anything else, including a stray continuation byte, gets
    // length 0 and is refused.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (c == 0 || len == 0 || i + len > s.size()) return false;
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. Bytes C3 A9 give 3, then 3 * 64 + 0x29 = 233, which is U+00E9 and counts as one
    // character.
    std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 0x2) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    // The table is indexed by sequence length. Bytes C0 AF decode to 0x2F, which is below the
    // two-byte minimum of 0x80 and so an overlong form.
    if (cp < minimum[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    i += len;
    ++characters;
  }
  return true;
}

// "x-container-meta-web-index" -> "X-Container-Meta-Web-Index", as Swift answers.
std::string titleCase(std::string_view s) {
  std::string out(s);
  bool start = true;
  for (auto& ch : out) {
    ch = start ? absl::ascii_toupper(static_cast<unsigned char>(ch))
               : absl::ascii_tolower(static_cast<unsigned char>(ch));
    start = ch == '-';
  }
  return out;
}

// A metadata key as Swift keeps it: header names travel through WSGI, where "_" and "-"
// are one character, so an underscore comes back as a hyphen.
std::string metaKey(std::string_view s) {
  std::string out = lower(s);
  std::ranges::replace(out, '_', '-');
  return out;
}

// "2026-12-20T09:00:06.523920", the form of "last_modified" in Swift's JSON listings.
std::string listingTime(TimePoint t) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(us / 1000000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[40];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  // The fraction is written where strftime stopped, padded to six digits: 42 microseconds give
  // ".000042".
  std::snprintf(buf + n, sizeof buf - n, ".%06lld", static_cast<long long>(us % 1000000));
  return buf;
}

// Seconds with five decimals, the form in which times are stored in the records. The sixth digit
// is cut off, not rounded: a fraction of 523929 microseconds gives ".52392". lastModified parses
// this text again.
std::string swiftTimestamp(TimePoint t) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld.%05lld", static_cast<long long>(us / 1000000),
                static_cast<long long>((us % 1000000) / 10));
  return buf;
}

// Builds "tx", hex digits, a hyphen and the time in seconds as ten hex digits. Each character of
// the random token is reduced modulo 16 to a hex digit, whatever alphabet the token uses; the
// unsigned cast keeps the index from going negative.
std::string transId(TimePoint t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%010llx",
                static_cast<unsigned long long>(
                    std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count()));
  std::string hex;
  for (char c : randomToken(21)) hex += "0123456789abcdef"[static_cast<unsigned char>(c) % 16];
  return "tx" + hex + "-" + buf;
}

// Lower-case hex of the MD5 digest, two digits a byte, so a byte of 10 prints as "0a". It serves
// as an object's stored hash and as its Etag.
std::string md5Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", digest[i]);
    out += b;
  }
  return out;
}

// The base of the answers here. It assigns the header list with one transaction id under two
// names, so callers must append their own headers afterwards.
Reply swiftReply(Call& c, int status, std::string body = "",
                 std::string contentType = "text/html; charset=UTF-8") {
  Reply r;
  r.status = status;
  r.raw = std::move(body);
  r.contentType = std::move(contentType);
  std::string tx = transId(c.now());
  r.headers = {{"X-Trans-Id", tx}, {"X-Openstack-Request-Id", tx}};
  return r;
}

Reply swiftError(Call& c, int status) {
  switch (status) {
    case 400:
      return swiftReply(c, 400,
                        "<html><h1>Bad Request</h1><p>The server could not comply with the request since it "
                        "is either malformed or otherwise incorrect.</p></html>");
    case 401:
      return swiftReply(c, 401,
                        "<html><h1>Unauthorized</h1><p>This server could not verify that you are authorized "
                        "to access the document you requested.</p></html>");
    case 403:
      return swiftReply(c, 403, "<html><h1>Forbidden</h1><p>Access was denied to this resource.</p></html>");
    case 404:
      return swiftReply(c, 404, "<html><h1>Not Found</h1><p>The resource could not be found.</p></html>");
    case 409:
      return swiftReply(
          c, 409,
          "<html><h1>Conflict</h1><p>There was a conflict when trying to complete your request.</p></html>");
    default:
      return swiftReply(c, status);
  }
}

Reply badRequest(Call& c, std::string message) {
  return swiftReply(c, 400, std::move(message), "text/plain; charset=UTF-8");
}

// Checks the token and that it reaches the account of the path; nullopt when allowed.
std::optional<Reply> refuse(Call& c) {
  // The order decides the status: a missing or unknown token is 401, and a valid token without the
  // scope or the account is 403. A handler that gets a Reply back must return it at once, since
  // c.account and c.principal are set only on success.
  std::string token = c.http.get_header_value("X-Auth-Token");
  auto principal = token.empty() ? std::nullopt : c.service.tokens.access(token, c.now());
  if (!principal) return swiftError(c, 401);
  // An empty scope list means the token is not restricted; a list that is not empty must name
  // "coffra".
  if (!principal->scopes.empty() &&
      std::ranges::find(principal->scopes, "coffra") == principal->scopes.end()) {
    return swiftError(c, 403);
  }
  std::string account = c.param("account");
  // The account the service resolves for this principal must be exactly the one in the path;
  // resolving to another account is refused too.
  auto acting = c.service.actingAccount(*principal, account);
  if (!acting || *acting != account) return swiftError(c, 403);
  c.account = account;
  c.principal = *principal;
  return std::nullopt;
}

// Relies on c.account, so refuse must have succeeded first. The pointer leads into the stored
// record, and writing through it changes the state; it is null when the account has no such
// container.
Json* container(Call& c) { return c.state.find("containers", containerKey(c.account, c.param("container"))); }

long long bytesUsed(const Json& cont) {
  long long total = 0;
  for (const auto& [name, obj] : cont["objects"].items()) total += obj.value("bytes", 0LL);
  return total;
}

// "Sun, 20 Dec 2026 08:48:36 GMT" of a Swift timestamp, rounded up to the second as Swift does.
std::string lastModified(const std::string& swiftTime) {
  // "1700000000.52392" rounds up to 1700000001, while a time on a whole second stays as it is.
  std::time_t secs = static_cast<std::time_t>(std::ceil(std::strtod(swiftTime.c_str(), nullptr)));
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

// X-Timestamp is the creation time. Last-Modified comes from put_timestamp, which a repeated PUT
// renews and a POST leaves alone.
void containerHeaders(Reply& r, const Json& cont) {
  r.headers.emplace_back("X-Container-Object-Count", std::to_string(cont["objects"].size()));
  r.headers.emplace_back("X-Container-Bytes-Used", std::to_string(bytesUsed(cont)));
  r.headers.emplace_back("X-Timestamp", cont.value("timestamp", ""));
  r.headers.emplace_back("Last-Modified", lastModified(cont.value("put_timestamp", "")));
  r.headers.emplace_back("X-Storage-Policy", cont.value("policy", ""));
  r.headers.emplace_back("Accept-Ranges", "bytes");
  r.headers.emplace_back("Vary", "Accept");
  for (const auto& [k, v] : cont["headers"].items())
    r.headers.emplace_back(titleCase(k), v.get<std::string>());
  for (const auto& [k, v] : cont["meta"].items()) {
    r.headers.emplace_back("X-Container-Meta-" + titleCase(k), v.get<std::string>());
  }
}

// The HTTP library percent-decodes header values on arrival. Metadata values travel
// percent-encoded as URL path segments, so encoding them again restores what the
// client sent.
std::string encodeMetaValue(std::string_view value) {
  // Letters, digits and these characters pass unchanged; other bytes become "%XX", so "a b" is
  // stored as "a%20b". A percent sign is not in the list and becomes "%25".
  static constexpr std::string_view kept = "-_.~$&+:=@";
  std::string out;
  for (unsigned char ch : value) {
    if (absl::ascii_isalnum(ch) || kept.find(static_cast<char>(ch)) != std::string_view::npos) {
      out += static_cast<char>(ch);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", ch);
      out += buf;
    }
  }
  return out;
}

// A status and its text, kept apart from Reply so that the checks need no Call; refused turns it
// into an answer.
struct Refusal {
  int status;
  std::string message;
};

// Applies the container headers of a PUT or POST, or says why they are refused. Removals
// go first: a key both set and removed in one request keeps the value set.
std::optional<Refusal> applyHeaders(const httplib::Request& req, Json& cont) {
  // Works on copies and writes them back only at the end, so a refusal part way leaves cont as it
  // was. Starting from the stored values also means that headers the request does not name are
  // kept.
  Json headers = cont["headers"];
  Json meta = cont["meta"];
  for (const auto& [rawName, value] : req.headers) {
    std::string name = lower(rawName);
    // This prefix must be tested before kRemovePrefix, which it also begins with; otherwise
    // metadata removals would be taken for system header removals.
    if (name.starts_with(kRemoveMetaPrefix)) {
      meta.erase(metaKey(name.substr(kRemoveMetaPrefix.size())));
    } else if (name.starts_with(kRemovePrefix) && !name.starts_with(kMetaPrefix)) {
      // "x-remove-container-read" becomes "x-container-read". Names that do not lead to a known
      // system header are ignored.
      std::string target = "x-" + name.substr(kRemovePrefix.size());
      if (std::ranges::find(kSystemHeaders, target) != kSystemHeaders.end()) headers.erase(target);
    }
  }
  bool versions = false, history = false;
  for (const auto& [rawName, value] : req.headers) {
    std::string name = lower(rawName);
    if (name.starts_with(kMetaPrefix)) {
      // The removal pass uses the same metaKey, so setting "Web_Index" and removing "Web-Index"
      // address the one key "web-index".
      std::string key = metaKey(name.substr(kMetaPrefix.size()));
      if (key.empty()) return Refusal{400, "Metadata name cannot be empty"};
      if (key.size() > kMaxMetaName)
        return Refusal{400, "Metadata name too long; max " + std::to_string(kMaxMetaName)};
      if (value.size() > kMaxMetaValue)
        return Refusal{400, "Metadata value longer than " + std::to_string(kMaxMetaValue)};
      // Sending a name with an empty value is a second way to delete it, and the same holds for
      // system headers below.
      if (value.empty())
        meta.erase(key);
      else
        meta[key] = encodeMetaValue(value);
    } else if (std::ranges::find(kSystemHeaders, name) != kSystemHeaders.end()) {
      if (name == "x-versions-location" || name == "x-history-location") {
        // These two headers name a container, not a path, hence the slash check. An empty value
        // leaves the flag false, so one request may clear one mode and set the other without
        // counting as both.
        if (value.find('/') != std::string::npos)
          return Refusal{412, "Container name cannot contain slashes"};
        (name == "x-versions-location" ? versions : history) = !value.empty();
      }
      if (name == "x-container-sync-to") {
        if (auto err = syncToError(value)) return Refusal{400, *err};
      }
      if (value.empty())
        headers.erase(name);
      else
        headers[name] = value;
    }
  }
  if (versions && history)
    return Refusal{400, "Only one of x-versions-location or x-history-location may be specified"};
  // Versioning has one mode at a time: choosing one drops the other.
  if (versions) headers.erase("x-history-location");
  if (history) headers.erase("x-versions-location");
  // Counts the merged result, not just this request: a container with 88 items accepts two new
  // names but not three.
  if (meta.size() > kMaxMetaCount)
    return Refusal{400, "Too many metadata items; max " + std::to_string(kMaxMetaCount)};
  std::size_t total = 0;
  // Values count in their stored, percent-encoded form, so a space adds three bytes to the total.
  for (const auto& [k, v] : meta.items()) total += k.size() + v.get<std::string>().size();
  if (total > kMaxMetaOverall)
    return Refusal{400, "Total metadata too large; max " + std::to_string(kMaxMetaOverall)};
  cont["headers"] = std::move(headers);
  cont["meta"] = std::move(meta);
  return std::nullopt;
}

// A name Swift refuses: the status and message, or nullopt.
std::optional<Refusal> containerNameRefusal(std::string_view name) {
  std::size_t characters = 0;
  // Encoding is checked first because the character count means something only for valid UTF-8;
  // the two failures also have different statuses, 412 and 400.
  if (!validUTF8WithoutNul(name, characters)) return Refusal{412, "Invalid UTF8 or contains NULL"};
  if (name.empty() || characters > kMaxContainerName)
    return Refusal{400, "Container name length of " + std::to_string(characters) + " longer than " +
                            std::to_string(kMaxContainerName)};
  return std::nullopt;
}

Reply refused(Call& c, const Refusal& r) {
  return swiftReply(c, r.status, r.message, "text/plain; charset=UTF-8");
}

Reply putContainer(Call& c) {
  if (auto r = refuse(c)) return *r;
  std::string name = c.param("container");
  if (auto bad = containerNameRefusal(name)) return refused(c, *bad);
  // An unknown policy is refused whether or not the container exists. Without the header, a new
  // container gets kDefaultPolicy and an existing one keeps its own.
  std::string asked = c.http.get_header_value("X-Storage-Policy");
  std::optional<std::string> policy = asked.empty() ? std::nullopt : knownPolicy(asked);
  if (!asked.empty() && !policy) return badRequest(c, "Invalid X-Storage-Policy '" + asked + "'");
  Json* existing = container(c);
  std::string now = swiftTimestamp(c.now());
  if (existing != nullptr) {
    // The policy is fixed at creation: naming the same one again is accepted, naming another is a
    // conflict.
    if (policy && *policy != existing->value("policy", "")) return swiftError(c, 409);
    // A repeated PUT acts as an update answered with 202. It edits a copy and assigns it only once
    // the headers have passed; objects, policy and creation time carry over.
    Json updated = *existing;
    if (auto err = applyHeaders(c.http, updated)) return refused(c, *err);
    updated["put_timestamp"] = now;
    *existing = std::move(updated);
    return swiftReply(c, 202);
  }
  // The id is the same containerKey text that container() looks up later. Both times start equal
  // and part at the next PUT.
  Json cont{{"id", containerKey(c.account, name)},
            {"name", name},
            {"_account", c.account},
            {"timestamp", now},
            {"put_timestamp", now},
            {"policy", policy.value_or(std::string(kDefaultPolicy))},
            {"headers", Json::object()},
            {"meta", Json::object()},
            {"objects", Json::object()}};
  if (auto err = applyHeaders(c.http, cont)) return refused(c, *err);
  c.state.put("containers", std::move(cont));
  return swiftReply(c, 201);
}

Reply postContainer(Call& c) {
  if (auto r = refuse(c)) return *r;
  Json* cont = container(c);
  if (cont == nullptr) return swiftError(c, 404);
  // POST changes headers and metadata only, and unlike PUT it does not create a missing container.
  Json updated = *cont;
  if (auto err = applyHeaders(c.http, updated)) return refused(c, *err);
  *cont = std::move(updated);
  return swiftReply(c, 204);
}

Reply headContainer(Call& c) {
  if (auto r = refuse(c)) return *r;
  Json* cont = container(c);
  if (cont == nullptr) return swiftError(c, 404);
  Reply r = swiftReply(c, 204, "", "text/plain; charset=utf-8");
  // A 204 carries no body, so the content type the listing would have is set by hand.
  r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  containerHeaders(r, *cont);
  return r;
}

// Both the page size when no limit is given and the largest limit a client may ask for.
constexpr std::size_t kMaxListing = 10000;

// One page of a listing as Swift pages it: names after `marker` and before `end_marker`
// that begin with `prefix`, names sharing a `delimiter` folded into one "subdir" entry,
// at most `limit` entries. `entries` are in name order, as their JSON form.
struct Page {
  std::optional<Refusal> refusal;
  Json entries = Json::array();
  std::string plain;
};

// Expects entries sorted by name: the early stop at end_marker and the folding of subdirs both
// depend on it.
Page listingPage(const httplib::Request& req, const std::vector<std::pair<std::string, Json>>& entries) {
  Page page;
  std::size_t limit = kMaxListing;
  if (req.has_param("limit")) {
    std::string text = req.get_param_value("limit");
    char* end = nullptr;
    unsigned long long asked = std::strtoull(text.c_str(), &end, 10);
    // The end pointer check refuses trailing text such as "10x". A limit of 0 is valid and gives
    // an empty page.
    if (text.empty() || *end != '\0' || asked > kMaxListing) {
      page.refusal = Refusal{412, "Maximum limit is " + std::to_string(kMaxListing)};
      return page;
    }
    limit = static_cast<std::size_t>(asked);
  }
  const std::string marker = req.get_param_value("marker");
  const std::string endMarker = req.get_param_value("end_marker");
  const std::string prefix = req.get_param_value("prefix");
  const std::string delimiter = req.get_param_value("delimiter");
  std::string lastSubdir;
  for (const auto& [name, entry] : entries) {
    // Folded subdir entries count towards the limit just like plain names, since both are pushed
    // to page.entries.
    if (page.entries.size() >= limit) break;
    if (!name.starts_with(prefix) || (!marker.empty() && name <= marker)) continue;
    if (!endMarker.empty() && name >= endMarker) break;
    if (!delimiter.empty()) {
      // The search starts after the prefix, so delimiters inside the prefix do not fold. With
      // prefix "a/" and delimiter "/", the name "a/b/c" gives the subdir "a/b/".
      std::size_t at = name.find(delimiter, prefix.size());
      if (at != std::string::npos) {
        std::string subdir = name.substr(0, at + delimiter.size());
        // In sorted order, names under one subdir are neighbours, so comparing with the last one
        // is enough. The marker test keeps a page that starts after "a/b/" from listing that
        // subdir again, since "a/b/c" itself sorts after the marker.
        if (subdir == lastSubdir || (!marker.empty() && subdir <= marker)) continue;
        lastSubdir = subdir;
        page.entries.push_back(Json{{"subdir", subdir}});
        page.plain += subdir + "\n";
        continue;
      }
    }
    page.entries.push_back(entry);
    page.plain += name + "\n";
  }
  return page;
}

// A listing answer: JSON when asked for, else one name a line; an empty plain listing is 204.
Reply listingReply(Call& c, const Page& page) {
  if (page.refusal) return refused(c, *page.refusal);
  // Both forms were built side by side by listingPage, so they hold the same entries in the same
  // order.
  if (c.http.get_param_value("format") == "json")
    return swiftReply(c, 200, page.entries.dump(), "application/json; charset=utf-8");
  return swiftReply(c, page.plain.empty() ? 204 : 200, page.plain, "text/plain; charset=utf-8");
}

Reply getContainer(Call& c) {
  if (auto r = refuse(c)) return *r;
  Json* cont = container(c);
  if (cont == nullptr) return swiftError(c, 404);
  std::vector<std::pair<std::string, Json>> entries;
  for (const auto& [name, obj] : (*cont)["objects"].items()) {
    // Copies just the listing fields, leaving the object's content and metadata out of the answer.
    entries.emplace_back(name, Json{{"name", name},
                                    {"bytes", obj["bytes"]},
                                    {"hash", obj["hash"]},
                                    {"content_type", obj["content_type"]},
                                    {"last_modified", obj["last_modified"]}});
  }
  Reply r = listingReply(c, listingPage(c.http, entries));
  // These counts describe the whole container, not the page returned.
  containerHeaders(r, *cont);
  return r;
}

Reply deleteContainer(Call& c) {
  if (auto r = refuse(c)) return *r;
  Json* cont = container(c);
  if (cont == nullptr) return swiftError(c, 404);
  // A container must be emptied first, because its objects live inside the record and would vanish
  // with it.
  if (!(*cont)["objects"].empty()) return swiftError(c, 409);
  c.state.erase("containers", containerKey(c.account, c.param("container")));
  return swiftReply(c, 204);
}

// Without a Content-Type Swift guesses one from the name's extension.
std::string guessedContentType(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> known = {{
      {".txt", "text/plain"},
      {".html", "text/html"},
      {".css", "text/css"},
      {".csv", "text/csv"},
      {".json", "application/json"},
      {".js", "text/javascript"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".gz", "application/gzip"},
      {".tar", "application/x-tar"},
  }};
  // Matching ignores case and looks at the end of the name, so "Backup.TAR.GZ" gives
  // application/gzip.
  std::string lowered = lower(name);
  for (const auto& [ext, type] : known)
    if (lowered.ends_with(ext)) return std::string(type);
  return "application/octet-stream";
}

constexpr std::string_view kObjectMetaPrefix = "x-object-meta-";

Reply putObject(Call& c) {
  if (auto r = refuse(c)) return *r;
  std::string type = c.http.get_header_value("Content-Type");
  // storeObject returns false when the container is missing, which becomes the 404. Once it
  // succeeds, the container(c) dereference below cannot be null.
  if (!storeObject(c.state, c.account, c.param("container"), c.param("object"), c.http.body,
                   type.empty() ? guessedContentType(c.param("object")) : type, c.now())) {
    return swiftError(c, 404);
  }
  Json& obj = (*container(c))["objects"][c.param("object")];
  // storeObject has just replaced the whole object record, so metadata of an earlier upload is
  // gone and is set anew from this request's headers.
  Json meta = Json::object();
  for (const auto& [name, value] : c.http.headers) {
    std::string key = lower(name);
    if (key.starts_with(kObjectMetaPrefix) && !value.empty())
      meta[metaKey(key.substr(kObjectMetaPrefix.size()))] = value;
  }
  obj["meta"] = std::move(meta);
  Reply r = swiftReply(c, 201);
  r.headers.emplace_back("Etag", md5Hex(c.http.body));
  r.headers.emplace_back("Last-Modified", lastModified(obj.value("timestamp", "")));
  return r;
}

Reply getObject(Call& c) {
  if (auto r = refuse(c)) return *r;
  Json* cont = container(c);
  // The contains check must come before the subscript, which would otherwise insert a null entry
  // for a missing name.
  if (cont == nullptr || !(*cont)["objects"].contains(c.param("object"))) return swiftError(c, 404);
  const Json& obj = (*cont)["objects"][c.param("object")];
  Reply r = swiftReply(c, 200, obj.value("content", ""), obj.value("content_type", ""));
  r.headers.emplace_back("Etag", obj.value("hash", ""));
  r.headers.emplace_back("Last-Modified", lastModified(obj.value("timestamp", "")));
  r.headers.emplace_back("X-Timestamp", obj.value("timestamp", ""));
  r.headers.emplace_back("Accept-Ranges", "bytes");
  // Objects written by storeObject alone have no "meta" key; putObject adds it.
  if (obj.contains("meta"))
    for (const auto& [k, v] : obj["meta"].items())
      r.headers.emplace_back("X-Object-Meta-" + titleCase(k), v.get<std::string>());
  return r;
}

Reply deleteObject(Call& c) {
  if (auto r = refuse(c)) return *r;
  Json* cont = container(c);
  // erase returns the number of keys removed, so a missing object and a missing container both end
  // in 404.
  if (cont == nullptr || (*cont)["objects"].erase(c.param("object")) == 0) return swiftError(c, 404);
  return swiftReply(c, 204);
}

// Answers both GET and HEAD for an account. The container, object and byte totals cover the whole
// account even when the listing is one page of it.
Reply account(Call& c) {
  if (auto r = refuse(c)) return *r;
  std::vector<std::pair<std::string, Json>> entries;
  long long bytes = 0, objects = 0;
  for (const Json* cont : c.state.all("containers")) {
    if (cont->value("_account", "") != c.account) continue;
    long long used = bytesUsed(*cont);
    std::string name = cont->value("name", "");
    entries.emplace_back(name, Json{{"name", name}, {"count", (*cont)["objects"].size()}, {"bytes", used}});
    bytes += used;
    objects += static_cast<long long>((*cont)["objects"].size());
  }
  // listingPage needs name order, which is not taken for granted from state.all.
  std::ranges::sort(entries, {}, &std::pair<std::string, Json>::first);
  // HEAD skips the listing altogether, so a bad limit parameter does not matter there.
  Reply r = c.http.method == "HEAD" ? swiftReply(c, 204) : listingReply(c, listingPage(c.http, entries));
  r.headers.emplace_back("X-Account-Container-Count", std::to_string(entries.size()));
  r.headers.emplace_back("X-Account-Object-Count", std::to_string(objects));
  r.headers.emplace_back("X-Account-Bytes-Used", std::to_string(bytes));
  return r;
}

}  // namespace

// The account is part of the key, so two accounts can each have a container of the same name:
// "acc" and "web" give "acc/web".
std::string containerKey(std::string_view account, std::string_view container) {
  return std::string(account) + "/" + std::string(container);
}

// Writes an object into an existing container, replacing any of the same name, and returns false
// without creating the container. One time is stored in two forms: "timestamp" for headers and
// "last_modified" for JSON listings.
bool storeObject(State& state, std::string_view account, std::string_view container, std::string_view name,
                 std::string_view content, std::string_view contentType, TimePoint now) {
  Json* cont = state.find("containers", containerKey(account, container));
  if (cont == nullptr) return false;
  (*cont)["objects"][std::string(name)] = Json{
      {"bytes", content.size()},     {"hash", md5Hex(content)},          {"content", std::string(content)},
      {"content_type", contentType}, {"timestamp", swiftTimestamp(now)}, {"last_modified", listingTime(now)}};
  return true;
}

// GET and HEAD share a handler for accounts and for objects. Containers have separate ones, as
// headContainer builds no listing.
void registerObjectStore(Router& router) {
  router.add("GET", "/v1/{account}", account);
  router.add("HEAD", "/v1/{account}", account);
  router.add("PUT", "/v1/{account}/{container}", putContainer);
  router.add("POST", "/v1/{account}/{container}", postContainer);
  router.add("HEAD", "/v1/{account}/{container}", headContainer);
  router.add("GET", "/v1/{account}/{container}", getContainer);
  router.add("DELETE", "/v1/{account}/{container}", deleteContainer);
  router.add("PUT", "/v1/{account}/{container}/{object*}", putObject);
  router.add("GET", "/v1/{account}/{container}/{object*}", getObject);
  router.add("HEAD", "/v1/{account}/{container}/{object*}", getObject);
  router.add("DELETE", "/v1/{account}/{container}/{object*}", deleteObject);
}

}  // namespace sim
