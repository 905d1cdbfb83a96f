#include "kestrane/generic_operations.h"

#include "api/api_error.h"
#include "api/client.h"

namespace kestrane {
std::pair<const CompositeClient*, tf::Diagnostics> compositeClient(const tf::Meta& meta) {
  const auto* client = dynamic_cast<const CompositeClient*>(meta.get());
  if (client == nullptr || !client->APIClient) {
    tf::Diagnostics diags;
    diags.addError("Kestrane provider is not configured",
                   "The provider configuration did not produce an API client.");
    return {nullptr, std::move(diags)};
  }
  return {client, {}};
}

namespace {

// The cloud refuses to destroy a locked object; a plan that destroys or replaces it cannot also
// unlock it first, so say how to get out.
tf::Diagnostics withLockedHint(const kx::Error& err) {
  tf::Diagnostics diags = kestraneFromErrList(err);
  const auto* apiErr = err.find<api::APIError>();
  if (apiErr != nullptr && apiErr->ErrorName == "resource_locked")
    diags[0].detail += "\n\nSet `locked = false` and apply first; then destroy or replace it.";
  return diags;
}

}  // namespace

namespace detail {

tf::Diagnostics removeFromState(tf::ResourceData& d, const std::string& objectName) {
  kx::logf("[WARN] {} not found, removing from state: {}", objectName, d.id());
  d.setId("");
  return {};
}

tf::Diagnostics deleteObject(const kx::Context& ctx, tf::ResourceData& d, const tf::Meta& meta,
                             const Deleter<std::monostate>& deleter, const std::string& objectName) {
  auto [client, diags] = compositeClient(meta);
  if (!client) return diags;
  const std::string id = d.id();
  kx::logf("[INFO] Deleting {} {}", objectName, id);
  if (auto r = deleter(*client->APIClient, ctx, id); !r) return withLockedHint(r.error());
  kx::logf("[DEBUG] Deleted cleanly");
  return {};
}

}  // namespace detail

}  // namespace kestrane
