/*
 * Turns request bodies into typed values and gives the collections common steps for status
 * changes, deletion and id lists. A handler reads its fields through a BodyReader, which gathers
 * faults instead of stopping at the first, so it must ask ok() before it changes the state.
 * advanceStatus and retire change a record later through callbacks on the state; these hold ids
 * and look the record up again, so one that has vanished meanwhile is passed over. The list
 * helpers skip values that are not strings.
 */
#include "sim/collections/compute_support.h"

#include <fmt/format.h>

#include <algorithm>

#include "sim/service.h"

namespace sim {

// A null value counts as absent, and so does every key when the body is not an object. The pointer
// leads into the body, which must outlive its use.
const Json* BodyReader::find(std::string_view key) const {
  if (!body_.is_object()) return nullptr;
  auto it = body_.find(key);
  if (it == body_.end() || it->is_null()) return nullptr;
  return &*it;
}

// An empty result means either absent, with no fault, or wrong type, with one; ok() tells the two
// apart.
std::optional<std::string> BodyReader::text(std::string_view key) {
  const Json* v = find(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) {
    fault(fmt::format("{} must be a string", key));
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<bool> BodyReader::flag(std::string_view key) {
  const Json* v = find(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_boolean()) {
    fault(fmt::format("{} must be true or false", key));
    return std::nullopt;
  }
  return v->get<bool>();
}

std::optional<std::uint64_t> BodyReader::number(std::string_view key, std::uint64_t max) {
  const Json* v = find(key);
  if (v == nullptr) return std::nullopt;
  // Negative numbers and fractions are not unsigned, so -1 and 1.5 fail here as well as values
  // above max.
  if (!v->is_number_unsigned() || v->get<std::uint64_t>() > max) {
    fault(fmt::format("{} must be a whole number from 0 to {}", key, max));
    return std::nullopt;
  }
  return v->get<std::uint64_t>();
}

std::optional<std::vector<std::string>> BodyReader::texts(std::string_view key) {
  const Json* v = find(key);
  if (v == nullptr) return std::nullopt;
  // all_of holds for an empty list, so [] gives an empty vector rather than a fault, which lets a
  // server update clear its groups.
  if (v->is_array() && std::ranges::all_of(*v, [](const Json& e) { return e.is_string(); })) {
    return v->get<std::vector<std::string>>();
  }
  fault(fmt::format("{} must be a list of strings", key));
  return std::nullopt;
}

const Json* BodyReader::array(std::string_view key) {
  const Json* v = find(key);
  if (v == nullptr) return nullptr;
  if (!v->is_array()) {
    fault(fmt::format("{} must be a list", key));
    return nullptr;
  }
  return v;
}

Reply lockedReply(std::string_view resourceType, std::string_view id) {
  return apiError(409, "resource_locked",
                  {fmt::format("The {} {} is locked and cannot be deleted", resourceType, id)});
}

Reply badState(std::string message) { return apiError(422, "invalid_state", {std::move(message)}); }

Reply badBody(std::string message) { return apiError(400, "invalid_body", {std::move(message)}); }

void advanceStatus(const Call& c, std::string_view collection, std::string_view id, std::string from,
                   std::string to) {
  // The views are copied into strings because the callback runs after the caller's text may be
  // gone.
  c.later([coll = std::string(collection), id = std::string(id), from = std::move(from),
           to = std::move(to)](State& s) {
    Json* o = s.find(coll, id);
    if (o != nullptr && o->value("status", "") == from) (*o)["status"] = to;
  });
}

void retire(const Call& c, std::string_view collection, std::string_view id) {
  Json* o = c.state.find(collection, id);
  if (o == nullptr) return;
  (*o)["status"] = "deleting";
  (*o)["deleted_at"] = c.timestamp();
  TimePoint deletedAt = c.now() + c.service.stateDelay();
  // With a state delay of 5 seconds, an object retired at 0 s reads "deleted" from 5 s and is
  // erased at 65 s.
  c.state.schedule(deletedAt, [coll = std::string(collection), id = std::string(id)](State& s) {
    Json* o = s.find(coll, id);
    if (o != nullptr && o->value("status", "") == "deleting") (*o)["status"] = "deleted";
  });
  c.state.schedule(deletedAt + kDeletedRetention,
                   [coll = std::string(collection), id = std::string(id)](State& s) { s.erase(coll, id); });
}

Json* findByIdOrHandle(Call& c, std::string_view collection, std::string_view value) {
  if (Json* o = c.owned(collection, value)) return o;
  // The list is a temporary, so a match is fetched again by id rather than returned as a pointer
  // into it.
  for (const auto& candidate : c.listOwned(collection)) {
    if (candidate.value("handle", "") == value) return c.owned(collection, candidate.value("id", ""));
  }
  return nullptr;
}

std::uint64_t numberOf(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it != object.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

bool isLive(const Json& object) {
  // An object without a status counts as live.
  std::string status = object.value("status", "");
  return status != "deleting" && status != "deleted";
}

bool usableImage(const Json& image) {
  std::string status = image.value("status", "");
  return status == "available" || status == "deprecated";
}

// Returns copies, so callers can change the source array while they walk the result.
std::vector<std::string> stringList(const Json& value) {
  std::vector<std::string> out;
  if (value.is_array()) {
    for (const auto& e : value) {
      if (e.is_string()) out.push_back(e.get<std::string>());
    }
  }
  return out;
}

void eraseValue(Json& array, std::string_view value) {
  if (!array.is_array()) return;
  // erase() returns the next position, so the iterator is advanced by hand only when nothing was
  // removed; repeated values all go.
  for (auto it = array.begin(); it != array.end();) {
    it = (it->is_string() && it->get<std::string>() == value) ? array.erase(it) : it + 1;
  }
}

bool containsValue(const Json& array, std::string_view value) {
  return array.is_array() && std::ranges::any_of(array, [&](const Json& e) {
           return e.is_string() && e.get<std::string>() == value;
         });
}

Json serverSummary(const Call& c, std::string_view id) {
  return c.summary("servers", id, {"name", "status", "hostname", "fqdn", "created_at"});
}

Json cloudIPSummary(const Json& cloudIP) {
  Json out = Json::object();
  for (const char* key : {"id", "url", "resource_type", "name", "status", "public_ip", "public_ipv4",
                          "public_ipv6", "fqdn", "reverse_dns"}) {
    // Keys the object lacks are left out rather than set to null.
    if (cloudIP.contains(key)) out[key] = cloudIP[key];
  }
  return out;
}

Json serverGroupSummary(const Call& c, std::string_view id) {
  return c.summary("server_groups", id, {"name", "description", "default", "fqdn", "created_at"});
}

}  // namespace sim
