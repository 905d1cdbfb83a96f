#include <gtest/gtest.h>

#include "framework_fixture.h"

namespace tf {
namespace {

using namespace tf::testing;

struct Case {
  const char* name;
  std::map<std::string, Value> attrs;
  std::vector<std::string> errors;  // summaries, in order
  AttributePath firstPath;
};

class ValidateTest : public ::testing::TestWithParam<Case> {};

TEST_P(ValidateTest, Diagnostics) {
  ProviderDefinition def;
  def.resources["widget"] = widgetResource();
  auto server = newProviderServer(std::move(def));
  const Case& c = GetParam();
  Diagnostics diags = server->validateResourceConfig("widget", widget(c.attrs));
  std::vector<std::string> errors;
  for (const auto& d : diags)
    if (d.severity == Diagnostic::Severity::Error) errors.push_back(d.summary);
  EXPECT_EQ(errors, c.errors);
  if (!c.errors.empty()) {
    ASSERT_FALSE(diags.empty());
    EXPECT_EQ(diags[0].path, c.firstPath);
  }
}

const Value unknownStr = Value::unknown(Type::string());

INSTANTIATE_TEST_SUITE_P(
    Config, ValidateTest,
    ::testing::Values(
        Case{"valid", {{"image", str("img-1")}, {"disk_size", num(5)}, {"tags", tags({"tag-a"})}}, {}, {}},
        Case{"unknown_values_skip_checks",
             {{"image", unknownStr}, {"user_data", unknownStr}, {"user_data_base64", str("x")}},
             {},
             {}},
        Case{"conflicts",
             {{"image", str("i")}, {"user_data", str("a")}, {"user_data_base64", str("b")}},
             {"\"user_data\": conflicts with user_data_base64",
              "\"user_data_base64\": conflicts with user_data"},
             {PathStep::attribute("user_data")}},
        Case{"exactly_one_missing",
             {},
             {"\"image\": one of `image,volume` must be specified",
              "\"volume\": one of `image,volume` must be specified"},
             {PathStep::attribute("image")}},
        Case{"exactly_one_both",
             {{"image", str("i")}, {"volume", str("v")}},
             {"\"image\": only one of `image,volume` can be specified, but `image,volume` were specified.",
              "\"volume\": only one of `image,volume` can be specified, but `image,volume` were specified."},
             {PathStep::attribute("image")}},
        Case{"required_with",
             {{"volume", str("v")}, {"disk_size", num(3)}},
             {"\"disk_size\": all of `disk_size,image` must be specified"},
             {PathStep::attribute("disk_size")}},
        Case{"validator_with_path",
             {{"image", str("i")}, {"disk_size", num(-1)}},
             {"expected disk_size to be at least (0)"},
             {PathStep::attribute("disk_size")}},
        Case{"set_element_validator_ends_at_set",
             {{"image", str("i")}, {"tags", tags({"bad"})}},
             {"invalid value for tags.0 (must be a tag)"},
             {PathStep::attribute("tags")}},
        Case{"max_items",
             {{"image", str("i")},
              {"healthcheck", Value::list(attrType("healthcheck").element(),
                                          {healthcheck(1).elements()[0], healthcheck(2).elements()[0]})}},
             {"healthcheck: attribute supports 1 item maximum, but config has 2 declared"},
             {PathStep::attribute("healthcheck")}},
        Case{"required_in_block_with_index",
             {{"image", str("i")},
              {"healthcheck", Value::list(attrType("healthcheck").element(),
                                          {Value::objectOf(attrType("healthcheck").element(), {})})}},
             {"\"healthcheck.0.port\": required field is not set"},
             {PathStep::attribute("healthcheck"), PathStep::at(0), PathStep::attribute("port")}},
        Case{"computed_only_set",
             {{"image", str("i")}, {"status", str("x")}},
             {"\"status\": this field cannot be set"},
             {PathStep::attribute("status")}},
        Case{"timeout_bad_duration",
             {{"image", str("i")}, {"timeouts", timeouts({{"create", str("ten")}})}},
             {"time: invalid duration \"ten\""},
             {PathStep::attribute("timeouts"), PathStep::attribute("create")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ValidateTimeouts, UnknownAndUndeclaredKeys) {
  Type t = Type::object({{"create", Type::string()}, {"update", Type::string()}, {"bogus", Type::string()}});
  Value v = Value::objectOf(t, {{"create", str("1h30m")}, {"update", str("5m")}, {"bogus", str("1s")}});
  Diagnostics diags = validateTimeouts(v, {"create"});
  ASSERT_EQ(diags.size(), 2u);
  EXPECT_EQ(diags[0].summary, "Unsupported Timeout configuration key found (bogus)");
  EXPECT_EQ(diags[1].summary, "Timeout Key (update) is not supported");
}

TEST(ValidateProvider, RequiredKeySatisfiedByDefaultFunction) {
  SchemaMap s;
  s["token"] = {.type = ValueType::String, .required = true, .defaultFunc = [] {
                  return std::optional<Value>(Value::string("env"));
                }};
  s["zone"] = {.type = ValueType::String, .required = true};
  ProviderDefinition def;
  def.schema = s;
  auto server = newProviderServer(std::move(def));
  Type t = impliedType(wireProviderSchema(s).block);
  Diagnostics diags = server->prepareProviderConfig(Value::objectOf(t, {}));
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "\"zone\": required field is not set");
}

}  // namespace
}  // namespace tf
