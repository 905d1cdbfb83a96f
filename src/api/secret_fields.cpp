/*
 * Gathers the JSON keys of masked fields by walking record types, without any record value at
 * hand. Starting from a list of root types, it visits the entries of each describe(), keeps the
 * key of a masked field, and unwraps the field's type to reach further records. One Walk is shared
 * by all roots: its set of names ends the cycles, and its set of keys drops duplicates and leaves
 * the result sorted.
 */
#include "api/secret_fields.h"

#include <set>
#include <string_view>

#include "api/accounts.h"
#include "api/api_clients.h"
#include "api/cloud_ips.h"
#include "api/collaborations.h"
#include "api/config_maps.h"
#include "api/database_servers.h"
#include "api/database_snapshots.h"
#include "api/database_types.h"
#include "api/firewall_policies.h"
#include "api/firewall_rules.h"
#include "api/images.h"
#include "api/interfaces.h"
#include "api/load_balancers.h"
#include "api/record_codec.h"
#include "api/server_groups.h"
#include "api/server_types.h"
#include "api/servers.h"
#include "api/users.h"
#include "api/volumes.h"
#include "api/zones.h"

namespace api {
namespace {

struct Walk {
  std::set<std::string_view> seen;  // records walked already: they nest in cycles
  std::set<std::string> keys;
};

template <class T>
void walkRecord(Walk& w);

// Into the records a field holds, through optionals, references and lists.
template <class M>
void walkMember(Walk& w) {
  if constexpr (codec::IsOptional<M>::value) {
    walkMember<std::remove_cvref_t<decltype(*std::declval<M>())>>(w);
  } else if constexpr (codec::IsVector<M>::value) {
    walkMember<typename M::value_type>(w);
  } else if constexpr (Record<M>) {
    walkRecord<M>(w);
  }
}

template <class T, class E>
void walkEntry(Walk& w, const E& e) {
  if constexpr (requires { e.member; }) {
    if constexpr (requires { e.key; })
      if (e.masked) w.keys.emplace(e.key);
    // Runs for masked fields too, so records nested below one are still visited. The declval only
    // names the type; no object is made.
    walkMember<std::remove_cvref_t<decltype(std::declval<T&>().*(e.member))>>(w);
  } else {
    walkRecord<typename E::Base>(w);
  }
}

template <class T>
void walkRecord(Walk& w) {
  static constexpr auto d = codec::desc<T>();
  // Marked before its entries are walked, or records that refer to each other would recurse
  // without end. Records are told apart by name alone, so each needs a distinct one.
  if (!w.seen.insert(d.name).second) return;
  std::apply([&](const auto&... e) { (walkEntry<T>(w, e), ...); }, d.entries);
}

// Every record that crosses the wire: the answers (which hold the rest) and the request bodies.
template <class... R>
std::vector<std::string> secretKeysOf() {
  Walk w;
  (walkRecord<R>(w), ...);
  return {w.keys.begin(), w.keys.end()};
}

}  // namespace

std::vector<std::string> secretFieldKeys() {
  // A new record that none of these reaches through its fields or bases must be added here, or its
  // masked keys will be missing.
  return secretKeysOf<Account, AccountOptions, APIClient, APIClientOptions, CloudIP, CloudIPOptions,
                      CloudIPAttachment, Collaboration, CollaborationOptions, ConfigMap, ConfigMapOptions,
                      DatabaseServer, DatabaseServerOptions, DatabaseSnapshot, DatabaseSnapshotOptions,
                      DatabaseServerType, FirewallPolicy, FirewallPolicyAttachment, FirewallPolicyOptions,
                      FirewallRule, FirewallRuleOptions, Image, ImageOptions, Interface, LoadBalancer,
                      LoadBalancerOptions, ServerGroup, ServerGroupOptions, ServerGroupMemberList, ServerType,
                      Server, ServerOptions, ServerNewSize, User, UserOptions, Volume, VolumeOptions,
                      VolumeAttachment, VolumeNewSize, Zone>();
}

}  // namespace api
