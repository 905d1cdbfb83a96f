// Accounts: the record, its update options and the account operations (the API
// offers no create or destroy).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/enums/accountstatus/accountstatus.h"
#include "api/record.h"
#include "api/records_fwd.h"
#include "api/resource_ref.h"
#include "common/context.h"

namespace api {

// One account as the API returns it, with its limits, usage and related objects. describe() below
// ties each member to a JSON key, so a member added here also needs an entry there.
struct Account : ResourceRef {
  // Declares the special members here and leaves their definitions to accounts.cpp, since
  // destroying or copying the vectors below needs element types that this header does not define.
  KX_RECORD_SPECIAL_MEMBERS(Account)

  std::string ID{};
  std::string Name{};
  // Value-initialised, so a default-constructed record never holds an indeterminate status.
  accountstatus::Enum Status{};
  std::string Address1{};
  std::string Address2{};
  std::string City{};
  std::string County{};
  std::string Postcode{};
  std::string CountryCode{};
  std::string CountryName{};
  std::string VatRegistrationNumber{};
  std::string TelephoneNumber{};
  bool TelephoneVerified = false;
  std::string VerifiedTelephone{};
  std::string VerifiedIP{};
  bool ValidCreditCard = false;
  // The counters from here on are unsigned and default to zero. Compare before subtracting use
  // from a limit: a limit of 10 with 12 used would wrap to 4294967294 instead of giving -2. A zero
  // alone also does not show whether the API sent a value.
  std::uint32_t ServersUsed = 0;
  std::uint32_t RAMLimit = 0;
  std::uint32_t RAMUsed = 0;
  std::uint32_t DbsInstancesUsed = 0;
  std::uint32_t DbsRAMLimit = 0;
  std::uint32_t DbsRAMUsed = 0;
  std::uint32_t BlockStorageLimit = 0;
  std::uint32_t BlockStorageUsed = 0;
  std::uint32_t CloudIPsLimit = 0;
  std::uint32_t CloudIPsUsed = 0;
  std::uint32_t LoadBalancersLimit = 0;
  std::uint32_t LoadBalancersUsed = 0;
  std::string LibraryFtpHost{};
  std::string LibraryFtpUser{};
  // Marked as secret in the description below, unlike the host and user beside it. Keep that mark
  // if the entry is edited.
  std::string LibraryFtpPassword{};
  // Empty when there is no time to report, so callers must test it before dereferencing.
  std::optional<Time> CreatedAt{};
  std::optional<Time> VerifiedAt{};
  Ref<api::User> Owner;
  // APIClient refers back to its Account through a Ref, so the two headers cannot include each
  // other. A vector member only needs the element type declared here; code that uses the elements
  // must include their own headers.
  std::vector<api::APIClient> Clients;
  std::vector<api::Image> Images;
  std::vector<api::Server> Servers;
  std::vector<api::LoadBalancer> LoadBalancers;
  std::vector<api::DatabaseServer> DatabaseServers;
  std::vector<api::DatabaseSnapshot> DatabaseSnapshots;
  std::vector<api::CloudIP> CloudIPs;
  std::vector<api::ServerGroup> ServerGroups;
  std::vector<api::FirewallPolicy> FirewallPolicies;
  std::vector<api::User> Users;
  std::vector<api::Volume> Volumes;
  std::vector<api::Zone> Zones;

  // Gives 0 when the time is absent, which cannot be told apart from a creation time of exactly
  // the Unix epoch. Test CreatedAt itself where that difference matters.
  std::int64_t CreatedAtUnix() const { return CreatedAt ? unixSeconds(*CreatedAt) : 0; }
};

// The type_identity argument is only a tag that selects this overload by type, so no Account
// object is needed. Argument-dependent lookup finds it because it sits in the same namespace as
// Account.
constexpr auto describe(std::type_identity<Account>) {
  using A = Account;
  // Each entry gives the C++ name, the JSON key and the member pointer, as in
  // VatRegistrationNumber with "vat_registration_number". The compiler checks the pointer but not
  // the key's spelling. The fields of the ResourceRef base come in through embed, ahead of the
  // account's own.
  return record(
      "Account", embed<ResourceRef>("ResourceRef"), field("ID", "id", &A::ID),
      field("Name", "name", &A::Name), field("Status", "status", &A::Status),
      field("Address1", "address_1", &A::Address1), field("Address2", "address_2", &A::Address2),
      field("City", "city", &A::City), field("County", "county", &A::County),
      field("Postcode", "postcode", &A::Postcode), field("CountryCode", "country_code", &A::CountryCode),
      field("CountryName", "country_name", &A::CountryName),
      field("VatRegistrationNumber", "vat_registration_number", &A::VatRegistrationNumber),
      field("TelephoneNumber", "telephone_number", &A::TelephoneNumber),
      field("TelephoneVerified", "telephone_verified", &A::TelephoneVerified),
      field("VerifiedTelephone", "verified_telephone", &A::VerifiedTelephone),
      field("VerifiedIP", "verified_ip", &A::VerifiedIP),
      field("ValidCreditCard", "valid_credit_card", &A::ValidCreditCard),
      field("ServersUsed", "servers_used", &A::ServersUsed), field("RAMLimit", "ram_limit", &A::RAMLimit),
      field("RAMUsed", "ram_used", &A::RAMUsed),
      field("DbsInstancesUsed", "dbs_instances_used", &A::DbsInstancesUsed),
      field("DbsRAMLimit", "dbs_ram_limit", &A::DbsRAMLimit),
      field("DbsRAMUsed", "dbs_ram_used", &A::DbsRAMUsed),
      field("BlockStorageLimit", "block_storage_limit", &A::BlockStorageLimit),
      field("BlockStorageUsed", "block_storage_used", &A::BlockStorageUsed),
      field("CloudIPsLimit", "cloud_ips_limit", &A::CloudIPsLimit),
      field("CloudIPsUsed", "cloud_ips_used", &A::CloudIPsUsed),
      field("LoadBalancersLimit", "load_balancers_limit", &A::LoadBalancersLimit),
      field("LoadBalancersUsed", "load_balancers_used", &A::LoadBalancersUsed),
      field("LibraryFtpHost", "library_ftp_host", &A::LibraryFtpHost),
      field("LibraryFtpUser", "library_ftp_user", &A::LibraryFtpUser),
      field("LibraryFtpPassword", "library_ftp_password", &A::LibraryFtpPassword).secret(),
      field("CreatedAt", "created_at", &A::CreatedAt), field("VerifiedAt", "verified_at", &A::VerifiedAt),
      field("Owner", "owner", &A::Owner), field("Clients", "clients", &A::Clients),
      field("Images", "images", &A::Images), field("Servers", "servers", &A::Servers),
      field("LoadBalancers", "load_balancers", &A::LoadBalancers),
      field("DatabaseServers", "database_servers", &A::DatabaseServers),
      field("DatabaseSnapshots", "database_snapshots", &A::DatabaseSnapshots),
      field("CloudIPs", "cloud_ips", &A::CloudIPs), field("ServerGroups", "server_groups", &A::ServerGroups),
      field("FirewallPolicies", "firewall_policies", &A::FirewallPolicies),
      field("Users", "users", &A::Users), field("Volumes", "volumes", &A::Volumes),
      field("Zones", "zones", &A::Zones));
}
KX_RECORD_EXTERN(Account)

// Every field but ID is sent when present, even empty.
struct AccountOptions {
  // Selects the account to update: it becomes part of the request path, not the body, so the
  // caller must fill it in.
  std::string ID{};
  // Optional members separate "leave alone" from "set to empty". With City set to "" and Name
  // unset, the body has "city" with an empty string and no "name" key.
  std::optional<std::string> Name{};
  std::optional<std::string> Address1{};
  std::optional<std::string> Address2{};
  std::optional<std::string> City{};
  std::optional<std::string> County{};
  std::optional<std::string> Postcode{};
  std::optional<std::string> CountryCode{};
  std::optional<std::string> VatRegistrationNumber{};
  std::optional<std::string> TelephoneNumber{};
};

constexpr auto describe(std::type_identity<AccountOptions>) {
  using O = AccountOptions;
  // ID has an empty key and notSent() because it travels in the path. The other entries need
  // whenSet() so that unset members stay out of the body; a new optional member should follow the
  // same pattern.
  return record(
      "AccountOptions", field("ID", "", &O::ID).notSent(), field("Name", "name", &O::Name).whenSet(),
      field("Address1", "address_1", &O::Address1).whenSet(),
      field("Address2", "address_2", &O::Address2).whenSet(), field("City", "city", &O::City).whenSet(),
      field("County", "county", &O::County).whenSet(), field("Postcode", "postcode", &O::Postcode).whenSet(),
      field("CountryCode", "country_code", &O::CountryCode).whenSet(),
      field("VatRegistrationNumber", "vat_registration_number", &O::VatRegistrationNumber).whenSet(),
      field("TelephoneNumber", "telephone_number", &O::TelephoneNumber).whenSet());
}
KX_RECORD_EXTERN(AccountOptions)

[[nodiscard]] kx::Result<std::vector<api::Account>> listAccounts(const Client& client,
                                                                 const kx::Context& ctx);
[[nodiscard]] kx::Result<api::Account> getAccount(const Client& client, const kx::Context& ctx,
                                                  std::string_view id);
// Takes no separate id: the account is the one named by options.ID.
[[nodiscard]] kx::Result<api::Account> updateAccount(const Client& client, const kx::Context& ctx,
                                                     const api::AccountOptions& options);
// Resets the password of the account's library FTP area.
[[nodiscard]] kx::Result<api::Account> resetAccountPassword(const Client& client, const kx::Context& ctx,
                                                            std::string_view id);

}  // namespace api
