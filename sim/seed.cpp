/*
 * Supplies the compiled-in seed text and loads seed JSON into the state. Loading checks the entire
 * document before storing anything, so a rejected seed changes nothing. The service's root must
 * already be set, because default urls are built from it.
 */
#include "sim/seed.h"

#include "sim/service.h"

namespace sim {

namespace {
constexpr unsigned char kDefaultSeed[] = {
#include "sim_seed_default.inc"
};

// "firewall_policies" -> "firewall_policy", "servers" -> "server".
std::string singular(std::string_view collection) {
  if (collection.ends_with("ies")) return std::string(collection.substr(0, collection.size() - 3)) + "y";
  if (collection.ends_with("s")) return std::string(collection.substr(0, collection.size() - 1));
  return std::string(collection);
}
}  // namespace

// The length comes from sizeof, so the bytes need no terminator, and the static array keeps the
// view valid.
std::string_view defaultSeed() { return {reinterpret_cast<const char*>(kDefaultSeed), sizeof kDefaultSeed}; }

kx::Status Service::loadSeed(std::string_view text) {
  Json seed = Json::parse(text, nullptr, false);
  if (seed.is_discarded() || !seed.is_object()) return kx::fail("seed: not a JSON object of collections");
  for (auto& [collection, objects] : seed.items()) {
    if (!objects.is_array()) return kx::fail("seed: " + collection + " is not an array");
    for (const auto& o : objects) {
      if (!o.is_object() || !o.contains("id") || !o["id"].is_string()) {
        return kx::fail("seed: every object of " + collection + " needs a string \"id\"");
      }
    }
  }
  for (auto& [collection, objects] : seed.items()) {
    for (auto& o : objects) {
      std::string id = o["id"];
      // Fields the seed gives itself win; for id "a1" in "servers" the default is root +
      // "1.0/servers/a1".
      if (!o.contains("url")) o["url"] = root + "1.0/" + collection + "/" + id;
      if (!o.contains("resource_type")) o["resource_type"] = singular(collection);
      state.put(collection, std::move(o));
    }
  }
  return {};
}

}  // namespace sim
