#include "sim/masking.h"

#include <absl/strings/match.h>
#include <absl/strings/str_split.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <utility>

#include "common/absl_view.h"

namespace sim {

namespace {

constexpr std::array kSecretFields = {"client_secret", "password", "refresh_token", "access_token", "code"};

bool secretField(std::string_view name) {
  return std::ranges::any_of(kSecretFields, [&](const char* f) { return name == f; });
}

// k=v&k=v with the values of secret keys replaced.
std::string maskForm(std::string_view form) {
  std::string out;
  bool first = true;
  for (absl::string_view piece : absl::StrSplit(kx::toAbslView(form), '&')) {
    const std::string_view pair = kx::toStdView(piece);
    std::size_t eq = pair.find('=');
    std::string_view key = pair.substr(0, eq);
    if (!std::exchange(first, false)) out += '&';
    if (eq != std::string_view::npos && secretField(key)) {
      out += key;
      out += '=';
      out += kMasked;
    } else {
      out += pair;
    }
  }
  return out;
}

// Keys of JSON bodies whose values stay out of the request log: a private key, which the
// simulator never keeps, and user data, which often holds credentials and which only the
// server record keeps.
constexpr std::array kSecretJSONKeys = {"certificate_private_key", "user_data"};

std::string maskJSON(std::string_view body) {
  auto doc = nlohmann::json::parse(body, nullptr, false);
  if (doc.is_discarded()) {
    // Unreadable, so it cannot be masked key by key: keep none of it if it may hold a secret.
    bool risky =
        std::ranges::any_of(kSecretJSONKeys, [&](const char* k) { return body.find(k) != body.npos; });
    return risky ? std::string(kMasked) : std::string(body);
  }
  if (!doc.is_object()) return std::string(body);
  bool masked = false;
  for (const char* key : kSecretJSONKeys) {
    if (auto it = doc.find(key);
        it != doc.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
      *it = kMasked;
      masked = true;
    }
  }
  return masked ? doc.dump() : std::string(body);
}

}  // namespace

std::string maskHeader(std::string_view name, std::string_view value) {
  const absl::string_view header = kx::toAbslView(name);
  if (absl::EqualsIgnoreCase(header, "Authorization")) {
    // Keep the scheme so the log still tells Basic from Bearer.
    auto space = value.find(' ');
    return space == std::string_view::npos ? std::string(kMasked)
                                           : std::string(value.substr(0, space + 1)) + std::string(kMasked);
  }
  if (absl::EqualsIgnoreCase(header, "X-Auth-Token") ||
      absl::EqualsIgnoreCase(header, "X-Container-Sync-Key") ||
      absl::EqualsIgnoreCase(header, "X-Sim-Admin-Token")) {
    return std::string(kMasked);
  }
  return std::string(value);
}

std::string maskBody(std::string_view contentType, std::string_view body) {
  if (contentType.find("application/x-www-form-urlencoded") != std::string_view::npos) return maskForm(body);
  if (contentType.find("json") != std::string_view::npos) return maskJSON(body);
  return std::string(body);
}

std::string maskQuery(const httplib::Request& req) {
  // The raw query of the request line: httplib also files form-body fields as params.
  auto q = req.target.find('?');
  return q == std::string::npos ? std::string() : maskForm(std::string_view(req.target).substr(q + 1));
}

}  // namespace sim
