// API clients (an account's OAuth2 client credentials): record, options, operations.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/enums/permissionsgroup/permissionsgroup.h"
#include "api/record.h"
#include "api/records_fwd.h"
#include "api/resource_ref.h"
#include "common/context.h"

namespace api {

// Describes one set of client credentials as the API returns it; the member list and describe()
// must be kept in step.
struct APIClient : ResourceRef {
  KX_RECORD_SPECIAL_MEMBERS(APIClient)

  std::string ID{};
  std::string Name{};
  std::string Description{};
  // Carries the secret mark in the description, so keep that mark when editing the entry.
  std::string Secret{};
  permissionsgroup::Enum PermissionsGroup{};
  // Unset means the client has not been revoked.
  std::optional<Time> RevokedAt{};
  // Held through a Ref because Account in turn contains a vector of APIClient, and neither type
  // could contain the other directly.
  Ref<api::Account> Account;
};

constexpr auto describe(std::type_identity<APIClient>) {
  using C = APIClient;
  return record("APIClient", embed<ResourceRef>("ResourceRef"), field("ID", "id", &C::ID),
                field("Name", "name", &C::Name), field("Description", "description", &C::Description),
                field("Secret", "secret", &C::Secret).secret(),
                field("PermissionsGroup", "permissions_group", &C::PermissionsGroup),
                field("RevokedAt", "revoked_at", &C::RevokedAt), field("Account", "account", &C::Account));
}
KX_RECORD_EXTERN(APIClient)

struct APIClientOptions {
  // Used for the path of an update and never sent in the body.
  std::string ID{};
  std::optional<std::string> Name{};
  std::optional<std::string> Description{};
  // Not optional, unlike the strings above: the value-initialised enum stands for "not given" and
  // omitEmpty() drops it. An update therefore cannot send an empty group explicitly, whereas an
  // empty Name is still sent.
  permissionsgroup::Enum PermissionsGroup{};
};

constexpr auto describe(std::type_identity<APIClientOptions>) {
  using O = APIClientOptions;
  // The two string fields use whenSet(), which looks at presence, while the group uses
  // omitEmpty(), which looks at the value.
  return record("APIClientOptions", field("ID", "", &O::ID).notSent(),
                field("Name", "name", &O::Name).whenSet(),
                field("Description", "description", &O::Description).whenSet(),
                field("PermissionsGroup", "permissions_group", &O::PermissionsGroup).omitEmpty());
}
KX_RECORD_EXTERN(APIClientOptions)

[[nodiscard]] kx::Result<std::vector<api::APIClient>> listAPIClients(const Client& client,
                                                                     const kx::Context& ctx);
[[nodiscard]] kx::Result<api::APIClient> getAPIClient(const Client& client, const kx::Context& ctx,
                                                      std::string_view id);
[[nodiscard]] kx::Result<api::APIClient> createAPIClient(const Client& client, const kx::Context& ctx,
                                                         const api::APIClientOptions& options);
// Reads the target from options.ID, so there is no id parameter.
[[nodiscard]] kx::Result<api::APIClient> updateAPIClient(const Client& client, const kx::Context& ctx,
                                                         const api::APIClientOptions& options);
[[nodiscard]] kx::Result<api::APIClient> destroyAPIClient(const Client& client, const kx::Context& ctx,
                                                          std::string_view id);
// The answer carries the new secret.
[[nodiscard]] kx::Result<api::APIClient> resetSecretForAPIClient(const Client& client, const kx::Context& ctx,
                                                                 std::string_view id);

}  // namespace api
