// Validation functions for schema attributes, with the messages providers built on the
// Go SDK give. `key` in each message is the attribute's key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tf/schema.h"

namespace tf::validation {

// The text is one of `valid` (compared without letter case when `ignoreCase`).
ValidateFunc StringInSlice(std::vector<std::string> valid, bool ignoreCase);
// The text matches the RE2 pattern (anywhere, unless anchored). On mismatch the error is
// "invalid value for KEY (MESSAGE)", or a generic one when `message` is empty.
ValidateFunc StringMatch(std::string pattern, std::string message);
// Accepts when any validator accepts (no warnings, no errors); otherwise all of their
// warnings and errors, in order.
ValidateFunc Any(std::vector<ValidateFunc> validators);
ValidateFunc IntAtLeast(int64_t min);
ValidateFunc IntBetween(int64_t min, int64_t max);
// Length in bytes within [min, max].
ValidateFunc StringLenBetween(int min, int max);
ValidateFunc StringIsNotWhiteSpace();
ValidateFunc StringIsNotEmpty();
// Standard Base64 with padding; line breaks inside are skipped.
ValidateFunc StringIsBase64();
// An IPv4 or IPv6 address with a prefix length, e.g. "10.0.0.0/8".
ValidateFunc IsCIDR();
ValidateFunc IsIPAddress();

// True for an IPv4 dotted quad or an IPv6 address (no zone).
bool isIPAddress(std::string_view s);
// True for an address, "/" and a prefix length within the address's bits.
bool isCIDR(std::string_view s);

}  // namespace tf::validation
