#include "tf/schema_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "framework_fixture.h"

namespace tf {
namespace {

using namespace tf::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The widget with every entry a resource has, and a hash for its set of blocks.
Resource wiredWidget() {
  Resource r = widgetResource();
  CrudFunc none = [](const kx::Context&, ResourceData&, const Meta&) { return Diagnostics{}; };
  r.create = r.read = r.update = r.remove = none;
  r.schema["listener"].setHash = [](const Value&) { return 0; };
  return r;
}

TEST(SchemaCheckTest, AWellFormedDeclarationHasNoProblems) {
  EXPECT_THAT(schemaProblems(wiredWidget(), false), IsEmpty());
  Resource dataSource;
  dataSource.schema = {{"name", {.type = ValueType::String, .optional = true}},
                       {"status", {.type = ValueType::String, .computed = true}}};
  dataSource.read = wiredWidget().read;
  EXPECT_THAT(schemaProblems(dataSource, true), IsEmpty());
}

struct Plant {
  const char* what;
  std::function<void(Resource&)> plant;
  const char* problem;  // part of the one problem reported
};

TEST(SchemaCheckTest, EachPlantedFaultIsNamed) {
  for (const Plant& p : std::initializer_list<Plant>{
           {"misspelt conflict",
            [](Resource& r) { r.schema["user_data"].conflictsWith = {"user_data_base46"}; },
            "user_data: conflicts-with names \"user_data_base46\", which is not declared"},
           {"misspelt required-with", [](Resource& r) { r.schema["disk_size"].requiredWith = {"imag"}; },
            "disk_size: required-with names \"imag\""},
           {"misspelt nested reference",
            [](Resource& r) { r.schema["name"].conflictsWith = {"healthcheck.0.prot"}; },
            "\"healthcheck.0.prot\""},
           {"reference to a computed-only attribute",
            [](Resource& r) { r.schema["name"].requiredWith = {"status"}; }, "which is never configured"},
           {"self conflict", [](Resource& r) { r.schema["name"].conflictsWith = {"name"}; },
            "the attribute itself"},
           {"upper-case name",
            [](Resource& r) { r.schema["Name"] = {.type = ValueType::String, .optional = true}; },
            "Name: a name is lower-case"},
           {"reserved name",
            [](Resource& r) { r.schema["count"] = {.type = ValueType::Int, .optional = true}; },
            "count: the name is reserved"},
           {"neither configurable nor computed", [](Resource& r) { r.schema["name"].optional = false; },
            "name: one of required, optional, computed"},
           {"required and optional", [](Resource& r) { r.schema["name"].required = true; },
            "name: required excludes"},
           {"validated computed-only",
            [](Resource& r) { r.schema["status"].validate = r.schema["disk_size"].validate; },
            "status: a computed-only attribute"},
           {"default of the wrong type",
            [](Resource& r) { r.schema["locked"].defaultValue = Value::string("no"); },
            "locked: the default does not fit"},
           {"fractional default of an integer",
            [](Resource& r) {
              r.schema["disk_size"].computed = false;
              r.schema["disk_size"].defaultValue = Value::number(Number::fromDouble(1.5));
            },
            "disk_size: the default does not fit"},
           {"default the validator refuses",
            [](Resource& r) {
              r.schema["disk_size"].computed = false;
              r.schema["disk_size"].defaultValue = Value::number(int64_t{-1});
            },
            "disk_size: its validator refuses the default: expected disk_size to be at least (0)"},
           {"default of a computed attribute",
            [](Resource& r) { r.schema["zone"].defaultValue = Value::string("z"); },
            "zone: a default belongs to an optional, not computed attribute"},
           {"default in a block refused",
            [](Resource& r) {
              r.schema["listener"].elemResource->schema["timeout"].defaultValue = Value::boolean(true);
            },
            "listener.0.timeout: the default does not fit"},
           {"set of blocks without a hash", [](Resource& r) { r.schema["listener"].setHash = nullptr; },
            "listener: a set of blocks needs a hash function"},
           {"collection without element", [](Resource& r) { r.schema["tags"].elem = nullptr; },
            "tags: a collection has one element"},
           {"map of blocks",
            [](Resource& r) {
              r.schema["data"].elem = nullptr;
              r.schema["data"].elemResource = r.schema["healthcheck"].elemResource;
            },
            "data: a map holds primitives"},
           {"time-out of an operation the resource lacks",
            [](Resource& r) {
              r.update = nullptr;
              for (auto& [name, a] : r.schema)
                if (a.optional || a.required) a.forceNew = true;
              r.timeouts.update = std::chrono::minutes(1);
            },
            "timeouts: update is declared for an operation the resource lacks"},
           {"no update for an updatable attribute", [](Resource& r) { r.update = nullptr; },
            "update: a configurable attribute that does not replace needs one"},
       }) {
    Resource r = wiredWidget();
    // Blocks are shared between copies: plant into a copy of their own.
    for (auto& [name, a] : r.schema)
      if (a.elemResource) a.elemResource = std::make_shared<Resource>(*a.elemResource);
    p.plant(r);
    EXPECT_THAT(schemaProblems(r, false), ElementsAre(HasSubstr(p.problem))) << p.what;
  }
}

TEST(SchemaCheckTest, ADataSourceOnlyReadsAndReplacesNothing) {
  Resource r = wiredWidget();
  r.schema = {{"name", {.type = ValueType::String, .optional = true, .forceNew = true}}};
  EXPECT_THAT(schemaProblems(r, true), ElementsAre(HasSubstr("name: a data source replaces nothing"),
                                                   HasSubstr("a data source only reads")));
}

}  // namespace
}  // namespace tf
