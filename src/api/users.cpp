/*
 * Offers the user operations as free functions that forward to one constant Collection bound to
 * "users", with the client and context supplied on each call.
 */
#include "api/users.h"

#include "api/accounts.h"
#include "api/collection.h"

namespace api {

KX_RECORD_INSTANTIATE(TwoFactorAuthType)
KX_RECORD_INSTANTIATE(User)
KX_RECORD_INSTANTIATE(UserOptions)
KX_RECORD_SPECIAL_MEMBERS_DEFAULT(User)

namespace {

constexpr Collection<api::User> users{"users"};

}  // namespace

kx::Result<std::vector<api::User>> listUsers(const Client& client, const kx::Context& ctx) {
  return users.list(client, ctx);
}

kx::Result<api::User> getUser(const Client& client, const kx::Context& ctx, std::string_view id) {
  return users.get(client, ctx, id);
}

kx::Result<api::User> updateUser(const Client& client, const kx::Context& ctx,
                                 const api::UserOptions& options) {
  // No separate id is passed, so the user to change is known only from options.ID.
  return users.update(client, ctx, options);
}

}  // namespace api
