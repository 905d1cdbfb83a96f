#include "api/endpoint/constants.h"

namespace api::endpoint {

// Build-time settings, shared with the provider's configuration defaults.
const std::string_view DefaultBaseURL = KESTRANE_DEFAULT_API_URL;
const std::string_view DefaultStorageBaseURL = KESTRANE_DEFAULT_COFFRA_URL;

}  // namespace api::endpoint
