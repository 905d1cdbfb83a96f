// Writes a record's fields into a resource's attributes. Every write is attempted; each
// one that fails adds the error diagnostic "unexpected: <error text>".
//   tf::AttributeWriter w(d);
//   w.set("name", record.Name);
//   return std::move(w).diagnostics();
#pragma once

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "tf/diagnostics.h"
#include "tf/resource_data.h"

namespace tf {

class AttributeWriter {
 public:
  explicit AttributeWriter(ResourceData& d) : d_(d) {}

  // Any value ResourceData::set takes.
  template <class V>
  void set(std::string_view key, const V& value) {
    if (auto s = d_.set(key, value); !s) diags_.addError(fmt::format("unexpected: {}", s.error().message()));
  }

  // For diagnostics of the resource's own between the writes, kept in order.
  Diagnostics& diagnostics() & { return diags_; }
  [[nodiscard]] Diagnostics diagnostics() && { return std::move(diags_); }

 private:
  ResourceData& d_;
  Diagnostics diags_;
};

}  // namespace tf
