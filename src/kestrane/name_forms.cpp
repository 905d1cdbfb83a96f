/*
 * Decides whether two differing texts name one zone or server type. sameZone and sameServerType
 * both build their suppression from sameObject, which sorts the texts by shape and turns to the
 * provider's NameCatalogue when one is an identifier and the other is not. The catalogue fills its
 * lists under a mutex and hands out references to them, so it must outlive their use.
 */
#include "kestrane/name_forms.h"

#include <fmt/format.h>

#include "kestrane/config.h"
#include "kestrane/generic_operations.h"

namespace kestrane {
namespace {

// "zon-" or "typ-" and five characters, as the identifier patterns have it.
bool isIdentifier(std::string_view text, std::string_view prefix) {
  // With the prefix "zon-" the length must be 4 + 5 = 9, which "zon-remk1" meets and "gb1-a" does
  // not. The last five characters are not examined.
  return text.size() == prefix.size() + 5 && text.starts_with(prefix);
}

// One text an identifier, the other a handle, of the same listed object.
template <class Record>
bool namesSame(const std::vector<Record>& records, std::string_view id, std::string_view handle) {
  // The first record with the identifier decides. An identifier that is not listed counts as
  // another object, so the change stays in the plan.
  for (const auto& r : records)
    if (r.ID == id) return r.Handle == handle;
  return false;
}

template <class Record, class List>
tf::MetaDiffSuppressFunc sameObject(std::string what, std::string prefix, List list) {
  return [=](const kx::Context& ctx, const std::string&, const std::string& oldValue,
             const std::string& newValue, const tf::Meta& meta) -> kx::Result<bool> {
    const bool oldIsID = isIdentifier(oldValue, prefix), newIsID = isIdentifier(newValue, prefix);
    // An empty text names nothing to look up, so it is compared directly even when the other text
    // is an identifier.
    if (oldValue.empty() || newValue.empty() || oldIsID == newIsID) return oldValue == newValue;
    auto [client, diags] = compositeClient(meta);
    if (client == nullptr || !client->Names)
      return kx::fail(fmt::format("cannot tell whether {} {:?} is {:?}: the provider is not configured", what,
                                  newValue, oldValue));
    const kx::Result<std::vector<Record>>& records = list(*client->Names, *client->APIClient, ctx);
    if (!records)
      return kx::fail(kx::Error::wrap(
          fmt::format("cannot tell whether {} {:?} is {:?}", what, newValue, oldValue), records.error()));
    return oldIsID ? namesSame(*records, oldValue, newValue) : namesSame(*records, newValue, oldValue);
  };
}

}  // namespace

std::string zoneInFormOf(std::string_view current, const api::Zone& zone) {
  return isIdentifier(current, "zon-") ? zone.ID : zone.Handle;
}

tf::MetaDiffSuppressFunc sameZone() {
  return sameObject<api::Zone>(
      "zone", "zon-", [](NameCatalogue & names, const api::Client& c, const kx::Context& ctx) -> const auto& {
        return names.zones(c, ctx);
      });
}

tf::MetaDiffSuppressFunc sameServerType() {
  return sameObject<api::ServerType>(
      "server type", "typ-",
      [](NameCatalogue & names, const api::Client& c, const kx::Context& ctx) -> const auto& {
        return names.serverTypes(c, ctx);
      });
}

const kx::Result<std::vector<api::Zone>>& NameCatalogue::zones(const api::Client& client,
                                                               const kx::Context& ctx) {
  std::lock_guard lock(mu_);
  // The lock is held during the listing, so a second caller waits for the result instead of asking
  // again. Once filled, the list is not reassigned, which keeps the returned reference good after
  // the lock is released.
  if (!zones_) zones_ = api::listZones(client, ctx);
  return *zones_;
}

const kx::Result<std::vector<api::ServerType>>& NameCatalogue::serverTypes(const api::Client& client,
                                                                           const kx::Context& ctx) {
  std::lock_guard lock(mu_);
  if (!serverTypes_) serverTypes_ = api::listServerTypes(client, ctx);
  return *serverTypes_;
}

}  // namespace kestrane
