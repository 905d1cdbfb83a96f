/*
 * Implements the same account operations as methods that call the request helpers directly. Each
 * builds its path from the collection name and sends it through the object's core().
 */
#include "api/accounts_default.h"

#include "api/request.h"

namespace api {

KX_RECORD_INSTANTIATE(Account)
KX_RECORD_INSTANTIATE(AccountOptions)

static constexpr std::string_view kAccountCollection = "accounts";

kx::Result<std::vector<api::Account>> AccountOperations::Accounts(const kx::Context& ctx) const {
  return apiGetCollection<api::Account>(ctx, core(), kAccountCollection);
}

// Inside the class this method's name hides the record type, so the type has to be written
// api::Account.
kx::Result<api::Account> AccountOperations::Account(const kx::Context& ctx, std::string_view id) const {
  return apiGet<api::Account>(ctx, core(), joinPath({kAccountCollection, id}));
}

kx::Result<api::Account> AccountOperations::UpdateAccount(const kx::Context& ctx,
                                                          const api::AccountOptions& options) const {
  // The ID goes into the path here, since the options' description keeps it out of the body.
  return apiPut<api::Account>(ctx, core(), joinPath({kAccountCollection, options.ID}), options);
}

kx::Result<api::Account> AccountOperations::ResetAccountPassword(const kx::Context& ctx,
                                                                 std::string_view id) const {
  return apiPost<api::Account>(ctx, core(), joinPath({kAccountCollection, id, "reset_ftp_password"}));
}

}  // namespace api
