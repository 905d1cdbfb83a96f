// The provider's release version, and how it names itself to the cloud.
#pragma once

#include <string>
#include <string_view>

namespace kestrane {

std::string_view providerVersion();

// "terraform-provider-kestrane/<version> Terraform/<CLI version>"; a CLI that did not say
// its version is taken for an old one, as Terraform's own SDK does.
std::string userAgent(std::string_view terraformVersion);

}  // namespace kestrane
