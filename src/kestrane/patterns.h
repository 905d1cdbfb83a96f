// The identifier patterns of the cloud's objects, with the message a mismatch reports.
#pragma once

#include <string>
#include <string_view>

#include "tf/lazy_regexp.h"
#include "tf/schema.h"

namespace kestrane {

struct IdentifierPattern {
  IdentifierPattern(std::string pattern, std::string message);
  std::string pattern;
  std::string message;
  tf::LazyRegexp regexp;
  bool matches(std::string_view text) const { return regexp.partialMatch(text); }
};

// Each compiled on its first match.
extern const IdentifierPattern serverRegexp;
extern const IdentifierPattern serverGroupRegexp;
extern const IdentifierPattern databaseTypeRegexp;
extern const IdentifierPattern databaseServerRegexp;
extern const IdentifierPattern databaseSnapshotRegexp;
extern const IdentifierPattern loadBalancerRegexp;
extern const IdentifierPattern zoneRegexp;
extern const IdentifierPattern serverTypeRegexp;
extern const IdentifierPattern firewallPolicyRegexp;
extern const IdentifierPattern serverInterfaceRegexp;
extern const IdentifierPattern imageRegexp;
extern const IdentifierPattern volumeRegexp;
extern const IdentifierPattern cloudIPRegexp;
extern const IdentifierPattern firewallRuleRegexp;
extern const IdentifierPattern apiClientRegexp;
extern const IdentifierPattern configMapRegexp;
extern const IdentifierPattern icmpTypeRegexp;
extern const IdentifierPattern portRangeRegexp;
extern const IdentifierPattern dnsNameRegexp;

// A schema validator for a pattern: "invalid value for KEY (MESSAGE)" on mismatch.
tf::ValidateFunc matchesPattern(const IdentifierPattern& p);

// An import that takes the identifier as it is once it matches the pattern, and is refused
// with the pattern's message, before any request, when it does not.
tf::ImportFunc importMatching(const IdentifierPattern& p);

}  // namespace kestrane
