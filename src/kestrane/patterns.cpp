/*
 * Holds the identifier patterns as constants and turns a pattern into a schema validator or an
 * import check. Both helpers draw on the same text and message, so a bad identifier is explained
 * alike in a configuration and on import. The constants are built during static initialisation, so
 * static initialisers in other source files must not count on them being ready.
 */
#include "kestrane/patterns.h"

#include <fmt/format.h>

#include "tf/go_format.h"
#include "tf/resource_data.h"
#include "tf/validators.h"

namespace kestrane {

// Members initialise in declaration order, so regexp reads the member pattern after p was moved
// into it; declaring regexp first would break this.
IdentifierPattern::IdentifierPattern(std::string p, std::string m)
    : pattern(std::move(p)), message(std::move(m)), regexp(pattern) {}

const IdentifierPattern serverRegexp{"^srv-.....$", "must be a valid server ID"};
const IdentifierPattern serverGroupRegexp{"^grp-.....$", "must be a valid server group ID"};
const IdentifierPattern databaseTypeRegexp{"^dbt-.....$", "must be a valid database type ID"};
const IdentifierPattern databaseServerRegexp{"^dbs-.....$", "must be a valid database server ID"};
const IdentifierPattern databaseSnapshotRegexp{"^dbi-.....$", "must be a valid database snapshot ID"};
const IdentifierPattern loadBalancerRegexp{"^lba-.....$", "must be a valid load balancer ID"};
// Takes an identifier or a handle: gb1-a and gb1s-b match, gb1-c does not.
const IdentifierPattern zoneRegexp{"^(zon-.....$|gb1s?-[ab])$", "must be a valid zone ID or handle"};
const IdentifierPattern serverTypeRegexp{"^typ-.....$", "must be a valid server type"};
const IdentifierPattern firewallPolicyRegexp{"^fwp-.....$", "must be a valid firewall policy ID"};
const IdentifierPattern serverInterfaceRegexp{"^int-.....$", "must by a valid server interface ID"};
const IdentifierPattern imageRegexp{"^img-.....$", "must be a valid image ID"};
const IdentifierPattern volumeRegexp{"^vol-.....$", "must be a valid volume ID"};
const IdentifierPattern cloudIPRegexp{"^cip-.....$", "must be a valid cloud IP ID"};
const IdentifierPattern firewallRuleRegexp{"^fwr-.....$", "must be a valid firewall rule ID"};
const IdentifierPattern apiClientRegexp{"^cli-.....$", "must be a valid API client ID"};
const IdentifierPattern configMapRegexp{"^cfg-.....$", "must be a valid config map ID"};
const IdentifierPattern icmpTypeRegexp{"^[a-z-]+$", "must be a valid ICMP type"};
const IdentifierPattern portRangeRegexp{"^[0-9:,-]+$", "must be a valid set of port ranges"};
// Needs at least one dot and a last label of two or more characters: a.io matches, localhost and
// a.b do not. A label holds at most 1 + 61 + 1 = 63 characters.
const IdentifierPattern dnsNameRegexp{
    "^([a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?\\.)+[a-z0-9][a-z0-9-]{0,61}[a-z0-9]$", "must be a valid DNS name"};

tf::ValidateFunc matchesPattern(const IdentifierPattern& p) {
  return tf::validation::StringMatch(p.pattern, p.message);
}

tf::ImportFunc importMatching(const IdentifierPattern& p) {
  // The lambda holds p by reference, so the pattern must outlive the returned function, as the
  // constants above do.
  return [&p](const kx::Context&, tf::ResourceData& d, const tf::Meta&) -> kx::Status {
    if (p.matches(d.id())) return {};
    return kx::fail(
        fmt::format("cannot import {}: {} (matching {}); import takes the identifier of an existing object",
                    tf::goQuote(d.id()), p.message, p.pattern));
  };
}

}  // namespace kestrane
