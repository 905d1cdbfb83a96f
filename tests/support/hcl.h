// Terraform configurations for tests, rendered from a template and named arguments so that a
// scenario reads as one configuration with its varying parts named:
//   renderHCL(R"(resource "kestrane_config_map" "app" { name = "${name}" })", {{"name", "settings"}})
// Every argument must be used, so a misspelt key fails the test instead of sending a
// configuration nobody meant; a ${...} naming no argument is left for Terraform to interpolate.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace kx::testing {

inline std::string renderHCL(std::string_view text, const std::map<std::string, std::string>& args) {
  std::string out;
  std::set<std::string> used;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find("${", i);
    const std::size_t close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, open - i));
    const std::string key(text.substr(open + 2, close - open - 2));
    if (auto it = args.find(key); it != args.end()) {
      out += it->second;
      used.insert(key);
    } else {
      out.append(text.substr(open, close - open + 1));  // Terraform's own interpolation
    }
    i = close + 1;
  }
  for (const auto& [key, value] : args)
    if (!used.count(key)) ADD_FAILURE() << "renderHCL: argument \"" << key << "\" is not in the template";
  return out;
}

}  // namespace kx::testing
