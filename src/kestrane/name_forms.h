// Zones and server types go by an identifier ("zon-remk1", "typ-zx45f") or by a handle
// ("gb1-a", "1gb.ssd"). The state keeps the form the configuration uses, and a plan asks
// the API whether two texts of different forms name the same object, so that naming it
// the other way never replaces a server or a database, nor resizes a server.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/server_types.h"
#include "api/zones.h"
#include "tf/schema.h"

namespace kestrane {

// The zone's identifier when the value it replaces is an identifier, else its handle.
std::string zoneInFormOf(std::string_view current, const api::Zone& zone);

// Plan-time suppressions: true when the prior and configured texts name the same zone or
// server type. Texts of one form are compared as they are; a failed look-up fails the plan.
tf::MetaDiffSuppressFunc sameZone();
tf::MetaDiffSuppressFunc sameServerType();

// The zones and server types of one configured provider, each listed on first need and
// kept, failure included, so a process lists each at most once however many plans ask.
class NameCatalogue {
 public:
  const kx::Result<std::vector<api::Zone>>& zones(const api::Client& client, const kx::Context& ctx);
  const kx::Result<std::vector<api::ServerType>>& serverTypes(const api::Client& client,
                                                              const kx::Context& ctx);

 private:
  std::mutex mu_;
  std::optional<kx::Result<std::vector<api::Zone>>> zones_;
  std::optional<kx::Result<std::vector<api::ServerType>>> serverTypes_;
};

}  // namespace kestrane
