// Users: the record, its update options and the user operations.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/record.h"
#include "api/records_fwd.h"
#include "api/resource_ref.h"
#include "common/context.h"

namespace api {

// Nested in User under the key "2fa".
struct TwoFactorAuthType {
  bool Enabled = false;
};

// The type_identity argument only selects the overload, so a record can be described without
// creating an object of it.
constexpr auto describe(std::type_identity<TwoFactorAuthType>) {
  return record("TwoFactorAuthType", field("Enabled", "enabled", &TwoFactorAuthType::Enabled));
}
KX_RECORD_EXTERN(TwoFactorAuthType)

struct User : ResourceRef {
  // The special members are declared here and defaulted in users.cpp, which includes accounts.h.
  // This header does not include it, and a vector of Account needs the complete type once its
  // members are used.
  KX_RECORD_SPECIAL_MEMBERS(User)

  std::string ID{};
  std::string Name{};
  std::string EmailAddress{};
  bool EmailVerified = false;
  std::string SSHKey{};
  bool MessagingPref = false;
  // Optional, so that a missing time is not mistaken for 1970.
  std::optional<Time> CreatedAt{};
  TwoFactorAuthType TwoFactorAuth{};
  Ref<api::Account> DefaultAccount;
  std::vector<api::Account> Accounts;

  // Returns 0 when there is no creation time, which a caller cannot tell from the epoch itself;
  // check CreatedAt where that matters.
  std::int64_t CreatedAtUnix() const { return CreatedAt ? unixSeconds(*CreatedAt) : 0; }
};

constexpr auto describe(std::type_identity<User>) {
  using U = User;
  // Pairs wire keys with members. A new member needs an entry here as well, and a key may differ
  // from the member name, as "2fa" does for TwoFactorAuth.
  return record(
      "User", embed<ResourceRef>("ResourceRef"), field("ID", "id", &U::ID), field("Name", "name", &U::Name),
      field("EmailAddress", "email_address", &U::EmailAddress),
      field("EmailVerified", "email_verified", &U::EmailVerified), field("SSHKey", "ssh_key", &U::SSHKey),
      field("MessagingPref", "messaging_pref", &U::MessagingPref),
      field("CreatedAt", "created_at", &U::CreatedAt), field("TwoFactorAuth", "2fa", &U::TwoFactorAuth),
      field("DefaultAccount", "default_account", &U::DefaultAccount),
      field("Accounts", "accounts", &U::Accounts));
}
KX_RECORD_EXTERN(User)

struct UserOptions {
  // Names the user to update and has to be filled by the caller.
  std::string ID{};
  // The optionals separate "leave as it is" from a value that was given, even an empty one;
  // whenSet() in the description depends on this.
  std::optional<std::string> Name{};
  std::optional<std::string> EmailAddress{};
  std::optional<std::string> SSHKey{};
  std::optional<std::string> Password{};
  std::optional<std::string> PasswordConfirmation{};
};

constexpr auto describe(std::type_identity<UserOptions>) {
  using O = UserOptions;
  // ID is marked notSent because it belongs in the request path, where UserOperations::UpdateUser
  // puts it. The two password fields also carry the secret() mark, which must stay with them if
  // the list is rearranged.
  return record(
      "UserOptions", field("ID", "", &O::ID).notSent(), field("Name", "name", &O::Name).whenSet(),
      field("EmailAddress", "email_address", &O::EmailAddress).whenSet(),
      field("SSHKey", "ssh_key", &O::SSHKey).whenSet(),
      field("Password", "password", &O::Password).whenSet().secret(),
      field("PasswordConfirmation", "password_confirmation", &O::PasswordConfirmation).whenSet().secret());
}
KX_RECORD_EXTERN(UserOptions)

[[nodiscard]] kx::Result<std::vector<api::User>> listUsers(const Client& client, const kx::Context& ctx);
[[nodiscard]] kx::Result<api::User> getUser(const Client& client, const kx::Context& ctx,
                                            std::string_view id);
// Takes the user's id from options.ID.
[[nodiscard]] kx::Result<api::User> updateUser(const Client& client, const kx::Context& ctx,
                                               const api::UserOptions& options);

}  // namespace api
