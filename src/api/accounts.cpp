/*
 * Implements the account calls as free functions that forward to one constant Collection bound to
 * the "accounts" path. The caller supplies the client and context on every call, so nothing here
 * holds state between calls.
 */
#include "api/accounts.h"

#include "api/api_clients.h"
#include "api/cloud_ips.h"
#include "api/collection.h"
#include "api/database_servers.h"
#include "api/database_snapshots.h"
#include "api/firewall_policies.h"
#include "api/images.h"
#include "api/load_balancers.h"
#include "api/server_groups.h"
#include "api/servers.h"
#include "api/users.h"
#include "api/volumes.h"
#include "api/zones.h"

namespace api {

// Account's vectors hold records from the headers included above, which must stay included so that
// those types are complete where its special members are defaulted.
KX_RECORD_INSTANTIATE(Account)
KX_RECORD_INSTANTIATE(AccountOptions)
KX_RECORD_SPECIAL_MEMBERS_DEFAULT(Account)

namespace {

constexpr Collection<api::Account> accounts{"accounts"};

}  // namespace

kx::Result<std::vector<api::Account>> listAccounts(const Client& client, const kx::Context& ctx) {
  return accounts.list(client, ctx);
}

kx::Result<api::Account> getAccount(const Client& client, const kx::Context& ctx, std::string_view id) {
  return accounts.get(client, ctx, id);
}

kx::Result<api::Account> updateAccount(const Client& client, const kx::Context& ctx,
                                       const api::AccountOptions& options) {
  return accounts.update(client, ctx, options);
}

// Runs as a named action on one account rather than as an update, so no options are passed.
kx::Result<api::Account> resetAccountPassword(const Client& client, const kx::Context& ctx,
                                              std::string_view id) {
  return accounts.action(client, ctx, id, "reset_ftp_password");
}

}  // namespace api
