/*
 * Assembles the API client resource from the shared generic operations, handing them the API calls
 * and a few small callbacks. One callback copies changed attributes into the request options,
 * another writes an answer into the state, and the read also gets a test for revoked clients.
 * Create, read and update share the same state writer, so it has to cope with answers that lack
 * the secret.
 */
#include "kestrane/account/api_client.h"

#include <chrono>
#include <string>

#include "api/accounts.h"
#include "api/api_clients.h"
#include "api/client.h"
#include "api/enums/permissionsgroup/permissionsgroup.h"
#include "kestrane/assign.h"
#include "kestrane/generic_operations.h"
#include "kestrane/patterns.h"
#include "tf/attribute_writer.h"
#include "tf/schema_builder.h"
#include "tf/validators.h"

namespace kestrane {
KX_GENERIC_OPERATIONS_EXTERN(api::APIClient, api::APIClientOptions)
KX_SAME_NAME_CHECK_EXTERN(api::APIClient, api::APIClientOptions)

namespace {

tf::Diagnostics setAPIClientAttributes(tf::ResourceData& d, const api::APIClient& c) {
  d.setId(c.ID);
  tf::AttributeWriter w(d);
  w.set("name", c.Name);
  w.set("description", c.Description);
  // The empty text for a client without a permissions group.
  w.set("permissions_group", api::permissionsgroup::String(c.PermissionsGroup));
  // A client record without an account writes the empty text.
  w.set("account", c.Account ? c.Account->ID : std::string());
  // Only the create answer carries the secret; later answers must not erase it.
  if (!c.Secret.empty()) w.set("secret", c.Secret);
  return std::move(w).diagnostics();
}

// Create and update both fill their options here. An unchanged attribute leaves its field
// untouched, and an empty or unrecognised permissions text leaves the enum as it was without a
// diagnostic.
tf::Diagnostics addUpdateableAPIClientOptions(const tf::ResourceData& d, api::APIClientOptions& opts) {
  assignString(d, opts.Name, "name");
  assignString(d, opts.Description, "description");
  assignEnum(d, opts.PermissionsGroup, "permissions_group");
  return {};
}

// Sets nothing but the identifier, so the other options keep their defaults until a changed
// attribute is assigned.
api::APIClientOptions apiClientFromID(const std::string& id) { return api::APIClientOptions{.ID = id}; }

// The presence of a revocation time decides; it is not compared with the clock, so one in the
// future counts too.
bool apiClientRevoked(const api::APIClient& c) { return c.RevokedAt.has_value(); }

}  // namespace

tf::Resource resourceKestraneAPIClient() {
  using namespace std::chrono_literals;
  namespace attr = tf::attr;
  tf::Resource r;
  r.description = "Provides a Kestrane API Client resource";
  // The last argument is the check for a create whose answer was lost: it lists the clients and
  // picks those of the same name, so that the error can offer them for import instead of a second
  // POST being sent.
  r.create = resourceKestraneCreate<api::APIClient, api::APIClientOptions>(
      &api::createAPIClient, "API Client", addUpdateableAPIClientOptions, setAPIClientAttributes,
      sameName<api::APIClient, api::APIClientOptions>(std::string(apiClientTypeName), &api::listAPIClients));
  r.read = resourceKestraneReadStatus<api::APIClient>(&api::getAPIClient, "API Client",
                                                      setAPIClientAttributes, apiClientRevoked);
  r.update = resourceKestraneUpdate<api::APIClient, api::APIClientOptions>(
      &api::updateAPIClient, "API Client", apiClientFromID, addUpdateableAPIClientOptions,
      setAPIClientAttributes);
  r.remove = resourceKestraneDelete<api::APIClient>(&api::destroyAPIClient, "API Client");
  r.importer = importMatching(apiClientRegexp);
  r.timeouts.create = 5min;
  r.timeouts.remove = 5min;
  r.schema = {
      {"account", attr::string("The account the API client relates to").computed()},
      {"description", attr::string("Verbose Description of this client").optional()},
      {"name", attr::string("Human Readable Name").optional()},
      {"permissions_group",
       attr::string("Summary of the permissions granted to the client (full, storage)")
           .optional()
           .defaultValue(tf::Value::string("full"))
           .validate(tf::validation::StringInSlice(api::permissionsgroup::ValueTextList, false))},
      {"secret",
       attr::string("A shared secret the client must present when authenticating").computed().sensitive()},
  };
  return r;
}

}  // namespace kestrane
