/*
 * Assembles the provider definition: the configuration settings with their environment defaults,
 * the resources and data sources keyed by type name, one ephemeral resource and the configure
 * hook. Building it makes no connection and reads no environment variable in this code; the
 * defaults are functions that look up the environment when they are called. A new resource or data
 * source becomes available by adding its type name and constructor to the matching list in
 * provider().
 */
#include "kestrane/provider.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrane/account/access_token.h"
#include "kestrane/account/api_client.h"
#include "kestrane/account/config_map.h"
#include "kestrane/compute/server.h"
#include "kestrane/compute/server_group.h"
#include "kestrane/compute/server_group_membership.h"
#include "kestrane/compute/volume.h"
#include "kestrane/config.h"
#include "kestrane/database/database_server.h"
#include "kestrane/datasources/database_snapshot.h"
#include "kestrane/datasources/database_type.h"
#include "kestrane/datasources/image.h"
#include "kestrane/datasources/server_group.h"
#include "kestrane/datasources/server_type.h"
#include "kestrane/network/cloud_ip.h"
#include "kestrane/network/firewall_policy.h"
#include "kestrane/network/firewall_rule.h"
#include "kestrane/network/load_balancer.h"
#include "kestrane/storage/coffra_container.h"
#include "tf/schema_builder.h"

namespace kestrane {
namespace {

// The environment variable when set to a non-empty text, else the built-in default,
// else unset.
tf::DefaultFunc envDefault(const char* variable, std::optional<std::string> fallback = std::nullopt) {
  // The lambda copies the pointer, not the text, so variable must stay valid as long as the
  // function does; the string literals passed below live for the whole program. The fallback is
  // captured by value.
  return [variable, fallback]() -> std::optional<tf::Value> {
    // An exported but empty variable counts as unset: an empty KESTRANE_API_URL yields the
    // built-in URL, and an empty KESTRANE_ACCOUNT yields no value.
    if (const char* v = std::getenv(variable); v != nullptr && *v != '\0') return tf::Value::string(v);
    if (fallback) return tf::Value::string(*fallback);
    return std::nullopt;
  };
}

tf::attr::Builder setting(const char* description, tf::DefaultFunc defaultFunc) {
  // Every setting is optional in the schema, so a missing value is not refused at this level.
  return tf::attr::string(description).optional().defaultFunc(std::move(defaultFunc));
}

tf::SchemaMap providerSchema() {
  // The account, user name and password have no fallback and can stay unset, while the client pair
  // and both URLs fall back to built-in values.
  return {
      {"account", setting("Kestrane Cloud Account to operate upon", envDefault("KESTRANE_ACCOUNT"))},
      {"apiclient", setting("Kestrane Cloud API Client/OAuth Application ID",
                            envDefault("KESTRANE_CLIENT", KESTRANE_DEFAULT_APP_ID))},
      {"apisecret", setting("Kestrane Cloud API Client/OAuth Application Secret",
                            envDefault("KESTRANE_CLIENT_SECRET", KESTRANE_DEFAULT_APP_SECRET))
                        .sensitive()},
      {"apiurl", setting("Kestrane Cloud Api URL for selected Region",
                         envDefault("KESTRANE_API_URL", KESTRANE_DEFAULT_API_URL))},
      {"coffra_url", setting("Kestrane Cloud Coffra URL for selected Region",
                             envDefault("KESTRANE_COFFRA_URL", KESTRANE_DEFAULT_COFFRA_URL))},
      {"password",
       setting("Kestrane Cloud Password for User Name", envDefault("KESTRANE_PASSWORD")).sensitive()},
      {"username", setting("Kestrane Cloud User Name", envDefault("KESTRANE_USER_NAME"))},
  };
}

struct Registration {
  std::string_view typeName;
  tf::Resource definition;
};

std::map<std::string, tf::Resource> byTypeName(std::vector<Registration> registrations) {
  std::map<std::string, tf::Resource> out;
  // emplace keeps the first entry for a key and ignores a later one, so a type name must appear
  // once per list. Iterating by non-const reference lets the definition be moved out.
  for (auto& r : registrations) out.emplace(r.typeName, std::move(r.definition));
  return out;
}

}  // namespace

tf::ProviderDefinition provider() {
  tf::ProviderDefinition p;
  p.schema = providerSchema();
  p.resources = byTypeName({
      {apiClientTypeName, resourceKestraneAPIClient()},
      {cloudIPTypeName, resourceKestraneCloudIP()},
      {coffraContainerTypeName, resourceKestraneContainer()},
      {configMapTypeName, resourceKestraneConfigMap()},
      {databaseServerTypeName, resourceKestraneDatabaseServer()},
      {firewallPolicyTypeName, resourceKestraneFirewallPolicy()},
      {firewallRuleTypeName, resourceKestraneFirewallRule()},
      {loadBalancerTypeName, resourceKestraneLoadBalancer()},
      {serverTypeName, resourceKestraneServer()},
      {serverGroupTypeName, resourceKestraneServerGroup()},
      {serverGroupMembershipTypeName, resourceKestraneServerGroupMembership()},
      {volumeTypeName, resourceKestraneVolume()},
  });
  // Data sources have their own map, so their names cannot collide with those of the resources
  // above.
  p.dataSources = byTypeName({
      {databaseSnapshotDataSourceTypeName, dataSourceKestraneDatabaseSnapshot()},
      {databaseTypeDataSourceTypeName, dataSourceKestraneDatabaseType()},
      {imageDataSourceTypeName, dataSourceKestraneImage()},
      {serverGroupDataSourceTypeName, dataSourceKestraneServerGroup()},
      {serverTypeDataSourceTypeName, dataSourceKestraneServerType()},
  });
  p.ephemeralResources.emplace(accessTokenTypeName, ephemeralKestraneAccessToken());
  // Stores the hook without calling it.
  p.configure = providerConfigure;
  return p;
}

}  // namespace kestrane
