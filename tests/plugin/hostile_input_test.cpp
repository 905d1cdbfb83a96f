// Input nested far deeper than any real configuration or state, sent to the real provider
// through the protocol service: each call answers with a diagnostic on the attribute,
// and the process lives on to answer the next.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kestrane/provider.h"
#include "plugin/provider_service.h"
#include "tf/codec.h"
#include "tf/resource_shape.h"

namespace plugin {
namespace {

using tf::Value;

constexpr int kDeep = 100000;

// A JSON object whose member "k" holds arrays nested `depth` deep.
std::string deepDocument(int depth) {
  return "{\"k\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

class HostileInputTest : public ::testing::Test {
 protected:
  HostileInputTest() : server_(tf::newProviderServer(kestrane::provider())), service_(*server_) {}

  tf::Type configMapType() const {
    return tf::makeResourceShape(kestrane::provider().resources.at("kestrane_config_map"), false).type;
  }

  tfplugin5::DynamicValue configMap(const std::string& value) const {
    const auto t = configMapType();
    tfplugin5::DynamicValue dv;
    dv.set_msgpack(tf::encodeMsgpack(
        Value::objectOf(t, {{"data", Value::map(tf::Type::string(), {{"doc", Value::string(value)}})}}), t));
    return dv;
  }

  std::unique_ptr<tf::ProviderServer> server_;
  ProviderService service_;
};

bool onAttribute(const tfplugin5::Diagnostic& d, const std::string& name) {
  return d.attribute().steps_size() > 0 && d.attribute().steps(0).attribute_name() == name;
}

TEST_F(HostileInputTest, DeepConfigMapValueIsRefusedByValidationAndLeftAloneByPlanning) {
  for (int depth : {1001, kDeep}) {
    tfplugin5::ValidateResourceTypeConfig::Request req;
    req.set_type_name("kestrane_config_map");
    *req.mutable_config() = configMap(deepDocument(depth));
    tfplugin5::ValidateResourceTypeConfig::Response resp;
    ASSERT_TRUE(service_.ValidateResourceTypeConfig(nullptr, &req, &resp).ok());
    ASSERT_EQ(resp.diagnostics_size(), 1) << depth;
    EXPECT_EQ(resp.diagnostics(0).severity(), tfplugin5::Diagnostic::ERROR);
    EXPECT_TRUE(onAttribute(resp.diagnostics(0), "data"));
    const auto text = resp.diagnostics(0).summary() + resp.diagnostics(0).detail();
    EXPECT_NE(text.find("JSON is nested more than 1000 levels deep"), std::string::npos) << text;
  }

  // Planning runs the state function over the same text (Terraform plans only what validated,
  // but nothing here relies on that): the text is kept as written.
  tfplugin5::PlanResourceChange::Request plan;
  plan.set_type_name("kestrane_config_map");
  const auto t = configMapType();
  plan.mutable_prior_state()->set_msgpack(tf::encodeMsgpack(Value::null(t), t));
  *plan.mutable_proposed_new_state() = configMap(deepDocument(kDeep));
  *plan.mutable_config() = configMap(deepDocument(kDeep));
  tfplugin5::PlanResourceChange::Response planned;
  ASSERT_TRUE(service_.PlanResourceChange(nullptr, &plan, &planned).ok());
  auto state = tf::decodeMsgpack(planned.planned_state().msgpack(), t);
  ASSERT_TRUE(state) << planned.DebugString().substr(0, 500);
  EXPECT_EQ(state->attr("data")->entries().at("doc").asString(), deepDocument(kDeep));
}

TEST_F(HostileInputTest, DeepStoredStateIsAnErrorOnItsAttribute) {
  struct Case {
    std::string raw;
    std::string attribute;  // the diagnostic's, or none
  };
  const Case cases[] = {
      {R"({"id":"cfg-1","name":"n","data":)" + deepDocument(kDeep) + "}", "data"},
      {R"({"id":"cfg-1","data":{},"name":)" + std::string(kDeep, '[') + std::string(kDeep, ']') + "}",
       "name"},
      {std::string(kDeep, '[') + std::string(kDeep, ']'), ""},
  };
  for (const auto& c : cases) {
    tfplugin5::UpgradeResourceState::Request req;
    req.set_type_name("kestrane_config_map");
    req.mutable_raw_state()->set_json(c.raw);
    tfplugin5::UpgradeResourceState::Response resp;
    ASSERT_TRUE(service_.UpgradeResourceState(nullptr, &req, &resp).ok());
    ASSERT_EQ(resp.diagnostics_size(), 1) << c.attribute;
    EXPECT_EQ(resp.diagnostics(0).summary(), "Invalid stored state");
    EXPECT_NE(resp.diagnostics(0).detail().find("JSON is nested more than 1000 levels deep"),
              std::string::npos);
    if (c.attribute.empty()) {
      EXPECT_EQ(resp.diagnostics(0).attribute().steps_size(), 0);
    } else {
      EXPECT_TRUE(onAttribute(resp.diagnostics(0), c.attribute)) << resp.diagnostics(0).DebugString();
    }
  }

  // The same process still upgrades a sound state.
  tfplugin5::UpgradeResourceState::Request sound;
  sound.set_type_name("kestrane_config_map");
  sound.mutable_raw_state()->set_json(R"({"id":"cfg-1","name":"n","data":{"doc":"{}"}})");
  tfplugin5::UpgradeResourceState::Response upgraded;
  ASSERT_TRUE(service_.UpgradeResourceState(nullptr, &sound, &upgraded).ok());
  EXPECT_EQ(upgraded.diagnostics_size(), 0);
}

}  // namespace
}  // namespace plugin
