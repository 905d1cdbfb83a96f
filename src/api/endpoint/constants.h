// Fixed parts of the cloud's addresses and the OAuth2 scope lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace api::endpoint {

extern const std::string_view DefaultBaseURL;         // the API and its token endpoint
extern const std::string_view DefaultStorageBaseURL;  // the object store
inline constexpr std::string_view DefaultVersion = "1.0";
inline constexpr std::string_view DefaultStorageVersion = "v1";
inline constexpr std::string_view TokenPath = "token";
inline constexpr std::string_view AccountQuery = "account_id";

inline const std::vector<std::string> InfrastructureScope{"infrastructure"};
inline const std::vector<std::string> CoffraScope{"coffra"};
inline const std::vector<std::string> DefaultScope = [] {
  std::vector<std::string> all = InfrastructureScope;
  all.insert(all.end(), CoffraScope.begin(), CoffraScope.end());
  return all;
}();

}  // namespace api::endpoint
