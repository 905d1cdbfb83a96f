// Validators, difference suppressors and state functions the resources share.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "tf/resource_data.h"
#include "tf/schema.h"

namespace kestrane {

tf::ValidationResult validateCronString(const tf::Value& value, const std::string& key);
tf::ValidationResult validateJSONObject(const tf::Value& value, const std::string& key);
bool diffSuppressJSONObject(const std::string& key, const std::string& oldValue, const std::string& newValue,
                            const tf::ResourceData& d);
// Compact re-encoding with sorted keys; empty and unparsable texts stay as they are.
std::string normalizeJSONString(std::string_view text);

tf::ValidateFunc stringIsValidFirewallTarget();

// The image statuses an image data source may pick.
const std::set<std::string>& imageStatusSet();

}  // namespace kestrane
