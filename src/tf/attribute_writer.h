// Writes a record's fields into a resource's attributes. Every write is attempted; each
// one that fails adds the error diagnostic "unexpected: <error text>", or the one the
// writer was given a reporter for.
//   tf::AttributeWriter w(d);
//   w.set("name", record.Name);
//   return std::move(w).diagnostics();
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "common/error.h"
#include "tf/diagnostics.h"
#include "tf/resource_data.h"

namespace tf {

class AttributeWriter {
 public:
  using Reporter = std::function<Diagnostic(const kx::Error&)>;

  explicit AttributeWriter(ResourceData& d) : d_(d) {}
  AttributeWriter(ResourceData& d, Reporter report) : d_(d), report_(std::move(report)) {}

  // Any value ResourceData::set takes.
  template <class V>
  void set(std::string_view key, const V& value) {
    if (auto s = d_.set(key, value); !s) fail(s.error());
  }

  // A write that failed before its value was made (a value that does not decode, say).
  void fail(const kx::Error& err);

  // For diagnostics of the resource's own between the writes, kept in order.
  Diagnostics& diagnostics() & { return diags_; }
  [[nodiscard]] Diagnostics diagnostics() && { return std::move(diags_); }

 private:
  ResourceData& d_;
  Reporter report_;
  Diagnostics diags_;
};

}  // namespace tf
