// The look-up shared by ServerTypeByHandle and ZoneByHandle: the first element of
// a collection, in API order, whose handle equals the given one byte for byte.
#pragma once

#include <fmt/format.h>

#include <string_view>
#include <vector>

#include "common/error.h"

namespace api {

template <class T>
[[nodiscard]] kx::Result<T> findByHandle(kx::Result<std::vector<T>> all, std::string_view handle) {
  if (!all) return kx::fail(std::move(all.error()));
  for (auto& item : *all) {
    if (item.Handle == handle) return std::move(item);
  }
  return kx::fail(fmt::format("Resource with handle '{}' doesn't exist", handle));
}

}  // namespace api
