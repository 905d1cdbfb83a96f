/*
 * Implements the user operations as methods that send requests to the "users" collection through
 * core(), returning the result of the request helper as it is.
 */
#include "api/users_default.h"

#include "api/request.h"

namespace api {

KX_RECORD_INSTANTIATE(TwoFactorAuthType)
KX_RECORD_INSTANTIATE(User)
KX_RECORD_INSTANTIATE(UserOptions)

static constexpr std::string_view kUserCollection = "users";

kx::Result<std::vector<api::User>> UserOperations::Users(const kx::Context& ctx) const {
  return apiGetCollection<api::User>(ctx, core(), kUserCollection);
}

kx::Result<api::User> UserOperations::User(const kx::Context& ctx, std::string_view id) const {
  return apiGet<api::User>(ctx, core(), joinPath({kUserCollection, id}));
}

kx::Result<api::User> UserOperations::UpdateUser(const kx::Context& ctx,
                                                 const api::UserOptions& options) const {
  // options serves twice: its ID completes the path and the whole record is passed as the body.
  return apiPut<api::User>(ctx, core(), joinPath({kUserCollection, options.ID}), options);
}

}  // namespace api
