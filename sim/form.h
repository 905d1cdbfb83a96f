// application/x-www-form-urlencoded and HTTP Basic decoding for the token endpoint.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace sim {

std::string formDecode(std::string_view text);
std::map<std::string, std::string> parseForm(std::string_view body);
// The (user, password) of an "Authorization: Basic ..." header, each form-decoded.
std::optional<std::pair<std::string, std::string>> basicCredentials(std::string_view authorization);

}  // namespace sim
