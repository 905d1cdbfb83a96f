// Masking of secrets in the request log: credentials in headers, form fields, queries and
// the private keys and user data of JSON bodies.
#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

namespace sim {

inline constexpr std::string_view kMasked = "***";

std::string maskHeader(std::string_view name, std::string_view value);
// Form-encoded and JSON bodies have their secret fields masked; other bodies are kept.
std::string maskBody(std::string_view contentType, std::string_view body);
std::string maskQuery(const httplib::Request& req);

}  // namespace sim
