/*
 * Supplies the version set at build time and puts it in the user agent text, with a substitute for
 * an empty Terraform version.
 */
#include "kestrane/version.h"

#include <fmt/format.h>

namespace kestrane {

std::string_view providerVersion() { return KESTRANE_PROVIDER_VERSION; }

std::string userAgent(std::string_view terraformVersion) {
  if (terraformVersion.empty()) terraformVersion = "0.11+compatible";
  return fmt::format("terraform-provider-kestrane/{} Terraform/{}", providerVersion(), terraformVersion);
}

}  // namespace kestrane
