// Debian builds Abseil with a string_view type of its own, which converts neither from nor to
// std::string_view: these carry a view across, without a copy.
#pragma once

#include <absl/strings/string_view.h>

#include <string_view>

namespace kx {

constexpr absl::string_view toAbslView(std::string_view s) { return {s.data(), s.size()}; }
constexpr std::string_view toStdView(absl::string_view s) { return {s.data(), s.size()}; }

}  // namespace kx
