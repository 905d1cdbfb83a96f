#include "api/api_error.h"
#include "api/client.h"
#include "kestrane/generic_operation_bodies.h"

namespace kestrane {
std::pair<const CompositeClient*, tf::Diagnostics> compositeClient(const tf::Meta& meta) {
  const auto* client = dynamic_cast<const CompositeClient*>(meta.get());
  // A dynamic_cast of a null pointer gives null, so absent meta, meta of another type and a client
  // without its APIClient all end in this one error.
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

// The answer to a repeat, after the first try's answer was lost, finds the object gone (404)
// or, for one the cloud deletes over time, refuses it as being deleted already (422), which
// a read confirms. A first try's 404 stays an error.
bool deletedByEarlierTry(const kx::Error& err, const api::Client& client, const kx::Context& ctx,
                         const std::string& id, const DeletionUnderway& underway) {
  const auto* answer = err.find<api::APIError>();
  if (answer == nullptr || !answer->Repeated) return false;
  if (answer->StatusCode == 404) return true;
  return answer->StatusCode == 422 && underway && underway(client, ctx, id);
}

}  // namespace

namespace detail {

tf::Diagnostics removeFromState(tf::ResourceData& d, const std::string& objectName) {
  kx::logf("[WARN] {} not found, removing from state: {}", objectName, d.id());
  d.setId("");
  return {};
}

tf::Diagnostics deleteObject(const kx::Context& ctx, tf::ResourceData& d, const tf::Meta& meta,
                             const Deleter<std::monostate>& deleter, const std::string& objectName,
                             const DeletionUnderway& underway) {
  auto [client, diags] = compositeClient(meta);
  if (!client) return diags;
  const std::string id = d.id();
  kx::logf("[INFO] Deleting {} {}", objectName, id);
  if (auto r = deleter(*client->APIClient, ctx, id); !r) {
    if (!deletedByEarlierTry(r.error(), *client->APIClient, ctx, id, underway))
      return withLockedHint(r.error());
    kx::logf("[INFO] {} {}: an earlier try of the delete, whose answer was lost, carried it out", objectName,
             id);
    return {};
  }
  kx::logf("[DEBUG] Deleted cleanly");
  return {};
}

}  // namespace detail

}  // namespace kestrane
