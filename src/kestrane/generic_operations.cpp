#include "kestrane/generic_operations.h"

#include <fmt/format.h>

#include <any>

#include "api/client.h"
#include "net/swift.h"

namespace kestrane {
std::pair<const CompositeClient*, tf::Diagnostics> compositeClient(const tf::Meta& meta) {
  const auto* client = std::any_cast<std::shared_ptr<CompositeClient>>(&meta);
  if (client == nullptr || !*client || !(*client)->APIClient) {
    tf::Diagnostics diags;
    diags.addError("Kestrane provider is not configured",
                   "The provider configuration did not produce an API client.");
    return {nullptr, std::move(diags)};
  }
  return {client->get(), {}};
}

namespace detail {

tf::Diagnostics removeFromState(tf::ResourceData& d, const std::string& objectName) {
  kx::logf("[WARN] {} not found, removing from state: {}", objectName, d.id());
  d.setId("");
  return {};
}

tf::Diagnostics deleteObject(const kx::Context& ctx, tf::ResourceData& d, const tf::Meta& meta,
                             const Reader<std::monostate>& deleter, const std::string& objectName) {
  auto [client, diags] = compositeClient(meta);
  if (!client) return diags;
  const std::string id = d.id();
  kx::logf("[INFO] Deleting {} {}", objectName, id);
  if (auto r = deleter(*client->APIClient, ctx, id); !r) return kestraneFromErrSlice(r.error());
  kx::logf("[DEBUG] Deleted cleanly");
  return {};
}

tf::Diagnostics waitDeleted(const kx::Context& ctx, tf::ResourceData& d, const tf::Meta& meta,
                            const std::vector<std::string>& pending, const std::vector<std::string>& target,
                            const StateRefresher& refresher) {
  using namespace std::chrono_literals;
  auto [client, diags] = compositeClient(meta);
  if (!client) return diags;
  tf::StateChangeConf conf;
  conf.pending = pending;
  conf.target = target;
  conf.refresh = refresher(*client->APIClient, ctx, d.id());
  conf.timeout = d.timeout("delete");
  conf.delay = 10s;
  conf.minTimeout = 3s;
  if (auto r = tf::waitForState(ctx, client->clock(), conf); !r) return kestraneFromErrSlice(r.error());
  d.setId("");
  return {};
}

}  // namespace detail

std::optional<kx::Error> CheckDeleted(tf::ResourceData& d, const kx::Error& err, const std::string& message) {
  if (err.find<net::SwiftNotFoundError>() != nullptr) {
    d.setId("");
    return std::nullopt;
  }
  return kx::Error(fmt::format("{} {}: {}", message, d.id(), err.message()));
}

}  // namespace kestrane
