// Per-operation time-outs: the declared defaults, the `timeouts` configuration block and
// their record in the private bytes (laid out as the Go SDK lays it out, so states stay
// interchangeable).
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "tf/diagnostics.h"
#include "tf/schema.h"
#include "tf/value.h"
#include "tf/wire_schema.h"

namespace tf {

inline constexpr std::chrono::nanoseconds kDefaultOperationTimeout = std::chrono::minutes(20);

using TimeoutMap = std::map<std::string, std::chrono::nanoseconds>;

// "create", "read", "update", "delete", "default": those the resource declares.
std::vector<std::string> declaredTimeoutKeys(const ResourceTimeouts& t);
WireNestedBlock timeoutsBlock(const std::vector<std::string>& keys);

// The configured values of a `timeouts` object (null entries left out).
[[nodiscard]] kx::Result<TimeoutMap> configuredTimeouts(const Value& timeouts);
Diagnostics validateTimeouts(const Value& timeouts, const std::vector<std::string>& declaredKeys);

// The time-out of one operation: configured, else declared, else the configured or declared
// default, else 20 minutes.
std::chrono::nanoseconds operationTimeout(const ResourceTimeouts& declared, const TimeoutMap& configured,
                                          std::string_view operation);

// Private bytes: {"e2bfb730-...": {"create": ns, ...}, "schema_version": "N"}.
std::string encodePrivate(const ResourceTimeouts& declared, const TimeoutMap& configured,
                          int64_t schemaVersion, bool importBeforeRead = false);

}  // namespace tf
