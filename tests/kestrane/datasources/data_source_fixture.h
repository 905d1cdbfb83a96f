// Reads a data source the way the framework serves ReadDataSource: the configuration
// (with schema defaults) in, the state or the diagnostics out.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../sim_fixture.h"
#include "tf/resource_operations.h"
#include "tf/schema_shape.h"

namespace kestrane::testing {

struct DataRead {
  tf::Value state;
  tf::Diagnostics diags;

  // The attribute as text ("<null>" when unset), or the summaries of the errors.
  std::string operator[](const std::string& key) const {
    const tf::Value* v = state.isNull() ? nullptr : state.attr(key);
    return v == nullptr || v->isNull() ? "<null>" : tf::shape::primitiveText(*v);
  }
  std::string outcome() const {
    if (diags.hasError()) return diags[0].summary;
    return (*this)["id"];
  }
};

inline tf::Value num(int64_t n) { return tf::Value::number(n); }
inline tf::Value flag(bool b) { return tf::Value::boolean(b); }

class DataSourceTest : public SimFixture {
 protected:
  DataRead read(const tf::Resource& dataSource, std::map<std::string, tf::Value> config) {
    const tf::ResourceShape shape = tf::makeResourceShape(dataSource, true);
    auto r = tf::readData(shape, ctx, meta, tf::Value::objectOf(shape.type, std::move(config)));
    return {std::move(r.state), std::move(r.diagnostics)};
  }

  // Moves an object out of the account's sight (the simulator offers no removal).
  void hide(std::string_view collection, std::string_view id) {
    auto o = sim->object(collection, id);
    ASSERT_TRUE(o.has_value()) << id;
    (*o)["_account"] = "acc-suspd";
    ASSERT_TRUE(sim->putObject(collection, *o).has_value());
  }
};

inline const std::string kNoResults =
    "Your query returned no results. Please change your search criteria and try again.";
inline std::string moreThanOne(int n) {
  return "Your query returned more than one result (found " + std::to_string(n) +
         " entries). Please try a more specific search criteria.";
}

}  // namespace kestrane::testing
