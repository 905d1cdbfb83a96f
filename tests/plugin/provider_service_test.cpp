// The tfplugin5 service over a fake provider: what reaches the provider, what reaches
// Terraform, and that every failure is a diagnostic.
#include "plugin/provider_service.h"

#include <fmt/format.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

#include "tf/codec.h"

namespace plugin {
namespace {

using tf::Type;
using tf::Value;

tf::WireSchema thingSchema() {
  tf::WireSchema s;
  s.version = 2;
  s.block.attributes = {{"id", Type::string(), "", false, true, true},
                        {"name", Type::string(), "Name of the thing", true},
                        {"secret", Type::string(), "", false, true, false, true, false, true},
                        {"tags", Type::set(Type::string()), "", false, true}};
  tf::WireNestedBlock rule;
  rule.typeName = "rule";
  rule.nesting = tf::WireNestedBlock::Nesting::List;
  rule.maxItems = 3;
  rule.block.attributes = {{"port", Type::number(), "", true}};
  s.block.blockTypes = {rule};
  return s;
}

tf::WireSchema tokenSchema() {
  tf::WireSchema s;
  s.block.attributes = {{"scope", Type::string(), "", false, true},
                        {"token", Type::string(), "", false, false, true, true}};
  return s;
}

class FakeProvider final : public tf::ProviderServer {
 public:
  FakeProvider() {
    schemas_.provider.block.attributes = {{"region", Type::string(), "Region", false, true}};
    schemas_.resources["fake_thing"] = thingSchema();
    tf::WireSchema lookup;
    lookup.block.attributes = {{"name", Type::string(), "", true},
                               {"value", Type::string(), "", false, false, true}};
    schemas_.dataSources["fake_lookup"] = lookup;
    schemas_.ephemeralResources["fake_token"] = tokenSchema();
    schemas_.diagnostics.addWarning("schema note");
  }

  const tf::ProviderSchemas& schemas() const override { return schemas_; }
  tf::Diagnostics prepareProviderConfig(const Value& config) override {
    record("prepare", config);
    return answer;
  }
  tf::Diagnostics validateResourceConfig(const std::string& t, const Value& config,
                                         const tf::ClientCapabilities& client) override {
    record(fmt::format("validateResource:{}:{}", t, client.writeOnlyAttributesAllowed), config);
    return answer;
  }
  tf::Diagnostics validateDataSourceConfig(const std::string& t, const Value& config) override {
    record("validateData:" + t, config);
    return answer;
  }
  tf::Diagnostics configure(const std::string& version, const Value& config) override {
    record("configure:" + version, config);
    return answer;
  }
  tf::UpgradeResult upgradeResourceState(const std::string& t, int64_t version,
                                         const std::string& raw) override {
    calls.push_back("upgrade:" + t + ":" + std::to_string(version) + ":" + raw);
    return upgradeAnswer;
  }
  tf::ReadResult readResource(const std::string& t, const Value& state, const std::string& priv,
                              const kx::Context&) override {
    record("read:" + t + ":" + priv, state);
    if (fail) throw std::runtime_error("boom");
    return readAnswer;
  }
  tf::PlanResult planResourceChange(const std::string& t, const Value& prior, const Value& proposed,
                                    const Value& config, const std::string& priv,
                                    const kx::Context&) override {
    record("plan:" + t + ":" + priv, proposed);
    seen.push_back(prior);
    seen.push_back(config);
    if (fail) throw std::runtime_error("boom");
    return planAnswer;
  }
  tf::ApplyResult applyResourceChange(const std::string& t, const Value& prior, const Value& planned,
                                      const Value& config, const std::string& priv,
                                      const kx::Context& call) override {
    record("apply:" + t + ":" + priv, planned);
    if (onApply) onApply(call);
    if (fail) throw std::runtime_error("boom");
    return applyAnswer;
  }
  tf::ImportResult importResourceState(const std::string& t, const std::string& id,
                                       const kx::Context&) override {
    calls.push_back("import:" + t + ":" + id);
    return importAnswer;
  }
  tf::ReadDataResult readDataSource(const std::string& t, const Value& config, const kx::Context&) override {
    record("readData:" + t, config);
    return readDataAnswer;
  }
  tf::Diagnostics validateEphemeralResourceConfig(const std::string& t, const Value& config) override {
    record("validateEphemeral:" + t, config);
    return answer;
  }
  tf::OpenEphemeralResult openEphemeralResource(const std::string& t, const Value& config,
                                                const kx::Context&) override {
    record("open:" + t, config);
    return openAnswer;
  }
  tf::RenewEphemeralResult renewEphemeralResource(const std::string& t, const std::string& privateData,
                                                  const kx::Context&) override {
    calls.push_back("renew:" + t + ":" + privateData);
    return renewAnswer;
  }
  tf::Diagnostics closeEphemeralResource(const std::string& t, const std::string& privateData,
                                         const kx::Context&) override {
    calls.push_back("close:" + t + ":" + privateData);
    return answer;
  }
  void stop() override { calls.push_back("stop"); }

  // Adds to both lists. Their indexes drift apart once an operation without a value, such as stop
  // or import, or a plan with its three values has been recorded.
  void record(std::string call, const Value& v) {
    calls.push_back(std::move(call));
    seen.push_back(v);
  }

  tf::ProviderSchemas schemas_;
  std::vector<std::string> calls;
  std::vector<Value> seen;
  bool fail = false;
  std::function<void(const kx::Context&)> onApply;
  tf::Diagnostics answer;
  tf::UpgradeResult upgradeAnswer;
  tf::ReadResult readAnswer;
  tf::PlanResult planAnswer;
  tf::ApplyResult applyAnswer;
  tf::ImportResult importAnswer;
  tf::ReadDataResult readDataAnswer;
  tf::OpenEphemeralResult openAnswer;
  tf::RenewEphemeralResult renewAnswer;
};

// The type is worked out from the schema once and then shared. Returning a reference to the static
// lets the helpers below use it as a default argument.
const Type& thingType() {
  static const Type t = tf::impliedType(thingSchema().block);
  return t;
}

// The id is fixed, so two things differ by name alone, and a name such as "before" or "after"
// tells which state came back.
Value thing(const std::string& name) {
  return Value::objectOf(thingType(), {{"id", Value::string("t-1")}, {"name", Value::string(name)}});
}

// The type is passed along with the value because encoding needs both; values of the provider or
// data source must name their own type instead of the default.
tfplugin5::DynamicValue msgpack(const Value& v, const Type& t = thingType()) {
  tfplugin5::DynamicValue dv;
  dv.set_msgpack(tf::encodeMsgpack(v, t));
  return dv;
}

// A failed decode is reported with its message and then gives a default Value, so the test goes on
// to its own comparison instead of reading an absent result.
Value decoded(const tfplugin5::DynamicValue& dv, const Type& t = thingType()) {
  auto v = tf::decodeMsgpack(dv.msgpack(), t);
  EXPECT_TRUE(v) << (v ? "" : v.error().message());
  return v.value_or(Value());
}

class ProviderServiceTest : public ::testing::Test {
 protected:
  // Must stay declared before service, which is built from it: members are constructed in this
  // order and destroyed in reverse.
  FakeProvider fake;
  ProviderService service{fake};
};

TEST_F(ProviderServiceTest, SchemaCarriesTypesFlagsBlocksAndCapabilities) {
  tfplugin5::GetProviderSchema::Response resp;
  ASSERT_TRUE(service.GetSchema(nullptr, nullptr, &resp).ok());

  ASSERT_EQ(resp.provider().block().attributes_size(), 1);
  EXPECT_EQ(resp.provider().block().attributes(0).description(), "Region");
  EXPECT_TRUE(resp.server_capabilities().get_provider_schema_optional());
  EXPECT_FALSE(resp.server_capabilities().plan_destroy());
  ASSERT_EQ(resp.diagnostics_size(), 1);
  EXPECT_EQ(resp.diagnostics(0).severity(), tfplugin5::Diagnostic::WARNING);

  const auto& thing = resp.resource_schemas().at("fake_thing");
  EXPECT_EQ(thing.version(), 2);
  std::map<std::string, tfplugin5::Schema::Attribute> attrs;
  for (const auto& a : thing.block().attributes()) attrs[a.name()] = a;
  EXPECT_EQ(attrs["tags"].type(), R"(["set","string"])");
  EXPECT_EQ(attrs["name"].type(), R"("string")");
  EXPECT_TRUE(attrs["name"].required());
  EXPECT_EQ(attrs["name"].description(), "Name of the thing");
  EXPECT_TRUE(attrs["id"].optional() && attrs["id"].computed());
  EXPECT_TRUE(attrs["secret"].sensitive());
  EXPECT_FALSE(attrs["name"].sensitive());
  EXPECT_TRUE(attrs["secret"].write_only());
  EXPECT_FALSE(attrs["name"].write_only());
  ASSERT_EQ(thing.block().block_types_size(), 1);
  const auto& rule = thing.block().block_types(0);
  EXPECT_EQ(rule.type_name(), "rule");
  EXPECT_EQ(rule.nesting(), tfplugin5::Schema::NestedBlock::LIST);
  EXPECT_EQ(rule.max_items(), 3);
  EXPECT_EQ(rule.block().attributes(0).type(), R"("number")");
  EXPECT_EQ(resp.data_source_schemas().count("fake_lookup"), 1u);

  tfplugin5::GetMetadata::Response meta;
  ASSERT_TRUE(service.GetMetadata(nullptr, nullptr, &meta).ok());
  ASSERT_EQ(meta.resources_size(), 1);
  EXPECT_EQ(meta.resources(0).type_name(), "fake_thing");
  EXPECT_EQ(meta.data_sources(0).type_name(), "fake_lookup");
  ASSERT_EQ(meta.ephemeral_resources_size(), 1);
  EXPECT_EQ(meta.ephemeral_resources(0).type_name(), "fake_token");
  const auto& token = resp.ephemeral_resource_schemas().at("fake_token");
  ASSERT_EQ(token.block().attributes_size(), 2);
  EXPECT_TRUE(token.block().attributes(1).sensitive());
}

TEST_F(ProviderServiceTest, ValidationPassesTheWriteOnlyCapability) {
  for (bool allowed : {false, true}) {
    tfplugin5::ValidateResourceTypeConfig::Request req;
    req.set_type_name("fake_thing");
    *req.mutable_config() = msgpack(thing("a"));
    req.mutable_client_capabilities()->set_write_only_attributes_allowed(allowed);
    tfplugin5::ValidateResourceTypeConfig::Response resp;
    ASSERT_TRUE(service.ValidateResourceTypeConfig(nullptr, &req, &resp).ok());
  }
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"validateResource:fake_thing:false",
                                                  "validateResource:fake_thing:true"}));
}

TEST_F(ProviderServiceTest, EphemeralLifecycleCarriesResultRenewalAndPrivate) {
  const Type tokenType = tf::impliedType(tokenSchema().block);
  const auto renewAt = std::chrono::system_clock::time_point(std::chrono::seconds(1767225600)) +
                       std::chrono::milliseconds(250);
  fake.openAnswer.result = Value::objectOf(tokenType, {{"token", Value::string("t0k")}});
  fake.openAnswer.lease = {.renewAt = renewAt, .privateData = "lease-1"};
  tfplugin5::OpenEphemeralResource::Request open;
  open.set_type_name("fake_token");
  *open.mutable_config() = msgpack(Value::objectOf(tokenType, {{"scope", Value::string("all")}}), tokenType);
  tfplugin5::OpenEphemeralResource::Response opened;
  ASSERT_TRUE(service.OpenEphemeralResource(nullptr, &open, &opened).ok());
  EXPECT_EQ(opened.diagnostics_size(), 0);
  EXPECT_EQ(decoded(opened.result(), tokenType).attr("token")->asString(), "t0k");
  ASSERT_TRUE(opened.has_renew_at());
  EXPECT_EQ(opened.renew_at().seconds(), 1767225600);
  EXPECT_EQ(opened.renew_at().nanos(), 250000000);
  EXPECT_EQ(opened.private_(), "lease-1");
  EXPECT_EQ(fake.seen.back().attr("scope")->asString(), "all");

  // A lease with no renewal time leaves the field out: Terraform then never renews.
  fake.renewAnswer.lease = {.renewAt = std::nullopt, .privateData = "lease-2"};
  tfplugin5::RenewEphemeralResource::Request renew;
  renew.set_type_name("fake_token");
  renew.set_private_("lease-1");
  tfplugin5::RenewEphemeralResource::Response renewed;
  ASSERT_TRUE(service.RenewEphemeralResource(nullptr, &renew, &renewed).ok());
  EXPECT_FALSE(renewed.has_renew_at());
  EXPECT_EQ(renewed.private_(), "lease-2");

  tfplugin5::CloseEphemeralResource::Request close;
  close.set_type_name("fake_token");
  close.set_private_("lease-2");
  tfplugin5::CloseEphemeralResource::Response closed;
  ASSERT_TRUE(service.CloseEphemeralResource(nullptr, &close, &closed).ok());
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"open:fake_token", "renew:fake_token:lease-1",
                                                  "close:fake_token:lease-2"}));

  // A failed open hands Terraform no result.
  fake.openAnswer.diagnostics.addError("no token");
  tfplugin5::OpenEphemeralResource::Response failed;
  ASSERT_TRUE(service.OpenEphemeralResource(nullptr, &open, &failed).ok());
  EXPECT_EQ(failed.diagnostics(0).summary(), "no token");
  EXPECT_FALSE(failed.has_result());
}

TEST_F(ProviderServiceTest, PlanDecodesRequestAndEncodesPlanWithPaths) {
  fake.planAnswer.plannedState = thing("planned");
  // One path with a step of each kind, namely an attribute name, an integer index and a string
  // key, since the protocol keeps each in a different field.
  fake.planAnswer.requiresReplace = {
      {tf::PathStep::attribute("rule"), tf::PathStep::at(1), tf::PathStep::key("k")}};
  fake.planAnswer.plannedPrivate = "pp";
  // A Latin-1 byte from an error body: protocol strings must stay UTF-8.
  fake.planAnswer.diagnostics.addError("bad", "wors\xE9", {tf::PathStep::attribute("name")});

  tfplugin5::PlanResourceChange::Request req;
  req.set_type_name("fake_thing");
  *req.mutable_proposed_new_state() = msgpack(thing("proposed"));
  *req.mutable_config() = msgpack(thing("configured"));
  req.set_prior_private("prior");  // prior_state left empty: a create
  tfplugin5::PlanResourceChange::Response resp;
  ASSERT_TRUE(service.PlanResourceChange(nullptr, &req, &resp).ok());

  // The call string also carries the prior private data, so this one comparison covers the type
  // name, the private bytes and the number of calls.
  ASSERT_EQ(fake.calls, std::vector<std::string>{"plan:fake_thing:prior"});
  EXPECT_EQ(fake.seen[0], thing("proposed"));
  // An absent prior_state must reach the provider as a null that still has the resource's type,
  // not as an untyped value or a decoding error.
  EXPECT_TRUE(fake.seen[1].isNull());
  EXPECT_EQ(fake.seen[1].type(), thingType());
  EXPECT_EQ(fake.seen[2], thing("configured"));

  EXPECT_EQ(decoded(resp.planned_state()), thing("planned"));
  EXPECT_EQ(resp.planned_private(), "pp");
  // Tells Terraform to tolerate small inconsistencies between configuration and plan that it would
  // otherwise refuse.
  EXPECT_TRUE(resp.legacy_type_system());
  ASSERT_EQ(resp.requires_replace_size(), 1);
  const auto& steps = resp.requires_replace(0).steps();
  ASSERT_EQ(steps.size(), 3);
  EXPECT_EQ(steps[0].attribute_name(), "rule");
  EXPECT_EQ(steps[1].element_key_int(), 1);
  EXPECT_EQ(steps[2].element_key_string(), "k");
  ASSERT_EQ(resp.diagnostics_size(), 1);
  EXPECT_EQ(resp.diagnostics(0).severity(), tfplugin5::Diagnostic::ERROR);
  EXPECT_EQ(resp.diagnostics(0).summary(), "bad");
  // The lone byte E9 is not valid UTF-8 and is replaced by U+FFFD, encoded as EF BF BD, while the
  // text before it is kept.
  EXPECT_EQ(resp.diagnostics(0).detail(), "wors\xEF\xBF\xBD");
  EXPECT_EQ(resp.diagnostics(0).attribute().steps(0).attribute_name(), "name");
}

TEST_F(ProviderServiceTest, JSONValueIsReadWhenMsgpackIsEmpty) {
  tfplugin5::ValidateResourceTypeConfig::Request req;
  req.set_type_name("fake_thing");
  // Every attribute and block is spelled out, with null for those that have no value. The msgpack
  // field is never set, which is what makes the service turn to the JSON.
  req.mutable_config()->set_json(R"({"id":"t-1","name":"from json","secret":null,"tags":null,"rule":[]})");
  tfplugin5::ValidateResourceTypeConfig::Response resp;
  ASSERT_TRUE(service.ValidateResourceTypeConfig(nullptr, &req, &resp).ok());
  EXPECT_EQ(resp.diagnostics_size(), 0);
  ASSERT_EQ(fake.seen.size(), 1u);
  EXPECT_EQ(fake.seen[0].attr("name")->asString(), "from json");
}

TEST_F(ProviderServiceTest, UndecodableValuesBecomeDiagnosticsAndReadKeepsTheState) {
  tfplugin5::ReadResource::Request req;
  req.set_type_name("fake_thing");
  // The byte c1 is never used in MessagePack, so decoding fails at the very start. The space after
  // it also ends the hex escape in the literal.
  req.mutable_current_state()->set_msgpack("\xc1 not msgpack");
  req.set_private_("keep me");
  tfplugin5::ReadResource::Response resp;
  ASSERT_TRUE(service.ReadResource(nullptr, &req, &resp).ok());
  EXPECT_TRUE(fake.calls.empty());
  ASSERT_EQ(resp.diagnostics_size(), 1);
  EXPECT_EQ(resp.diagnostics(0).severity(), tfplugin5::Diagnostic::ERROR);
  // The summary names the request field at fault, which matters for operations that decode several
  // values.
  EXPECT_NE(resp.diagnostics(0).summary().find("current_state"), std::string::npos);
  // The bytes come back exactly as sent although they could not be decoded; otherwise the error
  // would come with an empty state in place of the stored one.
  EXPECT_EQ(resp.new_state().msgpack(), req.current_state().msgpack());
  EXPECT_EQ(resp.private_(), "keep me");

  tfplugin5::Configure::Request configure;
  configure.mutable_config()->set_json("[1,2]");  // not an object of the provider's type
  tfplugin5::Configure::Response configured;
  ASSERT_TRUE(service.Configure(nullptr, &configure, &configured).ok());
  EXPECT_EQ(configured.diagnostics_size(), 1);
  // Still empty after both requests: a value that cannot be decoded stops the call before the
  // provider sees it.
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(ProviderServiceTest, UnknownTypeNamesAreErrorsForEveryTypedCall) {
  const std::string name = "fake_nothing";
  // Every operation has its own request and response types, so each is wrapped in a function that
  // returns just its diagnostics, and one loop can check them alike. The lambdas refer to name and
  // the fixture, and run before either goes away.
  std::vector<std::pair<const char*, std::function<std::vector<tfplugin5::Diagnostic>()>>> calls = {
      {"ValidateResourceTypeConfig",
       [&] {
         tfplugin5::ValidateResourceTypeConfig::Request r;
         r.set_type_name(name);
         tfplugin5::ValidateResourceTypeConfig::Response o;
         service.ValidateResourceTypeConfig(nullptr, &r, &o);
         return std::vector(o.diagnostics().begin(), o.diagnostics().end());
       }},
      {"ValidateDataSourceConfig",
       [&] {
         tfplugin5::ValidateDataSourceConfig::Request r;
         r.set_type_name("fake_thing");  // a resource type, not a data source
         tfplugin5::ValidateDataSourceConfig::Response o;
         service.ValidateDataSourceConfig(nullptr, &r, &o);
         return std::vector(o.diagnostics().begin(), o.diagnostics().end());
       }},
      {"UpgradeResourceState",
       [&] {
         tfplugin5::UpgradeResourceState::Request r;
         r.set_type_name(name);
         tfplugin5::UpgradeResourceState::Response o;
         service.UpgradeResourceState(nullptr, &r, &o);
         return std::vector(o.diagnostics().begin(), o.diagnostics().end());
       }},
      {"ReadResource",
       [&] {
         tfplugin5::ReadResource::Request r;
         r.set_type_name(name);
         tfplugin5::ReadResource::Response o;
         service.ReadResource(nullptr, &r, &o);
         return std::vector(o.diagnostics().begin(), o.diagnostics().end());
       }},
      {"PlanResourceChange",
       [&] {
         tfplugin5::PlanResourceChange::Request r;
         r.set_type_name(name);
         tfplugin5::PlanResourceChange::Response o;
         service.PlanResourceChange(nullptr, &r, &o);
         return std::vector(o.diagnostics().begin(), o.diagnostics().end());
       }},
      {"ApplyResourceChange",
       [&] {
         tfplugin5::ApplyResourceChange::Request r;
         r.set_type_name(name);
         tfplugin5::ApplyResourceChange::Response o;
         service.ApplyResourceChange(nullptr, &r, &o);
         return std::vector(o.diagnostics().begin(), o.diagnostics().end());
       }},
      {"ImportResourceState",
       [&] {
         tfplugin5::ImportResourceState::Request r;
         r.set_type_name(name);
         tfplugin5::ImportResourceState::Response o;
         service.ImportResourceState(nullptr, &r, &o);
         return std::vector(o.diagnostics().begin(), o.diagnostics().end());
       }},
      {"ReadDataSource",
       [&] {
         tfplugin5::ReadDataSource::Request r;
         r.set_type_name(name);
         tfplugin5::ReadDataSource::Response o;
         service.ReadDataSource(nullptr, &r, &o);
         return std::vector(o.diagnostics().begin(), o.diagnostics().end());
       }},
  };
  for (const auto& [op, call] : calls) {
    auto diags = call();
    // Exactly one, although the requests carry nothing besides the type name: the service stops at
    // the unknown name and does not go on to report on values.
    ASSERT_EQ(diags.size(), 1u) << op;
    EXPECT_EQ(diags[0].severity(), tfplugin5::Diagnostic::ERROR) << op;
    EXPECT_NE(diags[0].summary().find("Unknown"), std::string::npos) << op;
  }
  // None of the eight calls may get as far as the provider.
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(ProviderServiceTest, ExceptionsBecomeDiagnosticsNamingTheOperationAndKeepState) {
  // Makes the fake throw from read and apply, the two operations whose answers also carry a state.
  fake.fail = true;
  tfplugin5::ApplyResourceChange::Request apply;
  apply.set_type_name("fake_thing");
  *apply.mutable_prior_state() = msgpack(thing("before"));
  *apply.mutable_planned_state() = msgpack(thing("after"));
  *apply.mutable_config() = msgpack(thing("after"));
  apply.set_planned_private("p");
  tfplugin5::ApplyResourceChange::Response applied;
  ASSERT_TRUE(service.ApplyResourceChange(nullptr, &apply, &applied).ok());
  ASSERT_EQ(applied.diagnostics_size(), 1);
  EXPECT_EQ(applied.diagnostics(0).severity(), tfplugin5::Diagnostic::ERROR);
  // The summary tells the user which operation failed, and the detail carries the exception's own
  // text.
  EXPECT_NE(applied.diagnostics(0).summary().find("ApplyResourceChange"), std::string::npos);
  EXPECT_NE(applied.diagnostics(0).detail().find("boom"), std::string::npos);
  // After a throw nothing confirms that the change took place, so the answer is the prior state
  // "before" and not the planned "after".
  EXPECT_EQ(decoded(applied.new_state()), thing("before"));

  tfplugin5::ReadResource::Request read;
  read.set_type_name("fake_thing");
  *read.mutable_current_state() = msgpack(thing("current"));
  tfplugin5::ReadResource::Response readResp;
  ASSERT_TRUE(service.ReadResource(nullptr, &read, &readResp).ok());
  ASSERT_EQ(readResp.diagnostics_size(), 1);
  EXPECT_NE(readResp.diagnostics(0).summary().find("ReadResource"), std::string::npos);
  // A read that throws likewise returns the state it was given, so Terraform does not take the
  // resource for gone.
  EXPECT_EQ(decoded(readResp.new_state()), thing("current"));
}

TEST_F(ProviderServiceTest, CompletedDeleteAnswersTypedNull) {
  tfplugin5::ApplyResourceChange::Request req;
  req.set_type_name("fake_thing");
  *req.mutable_prior_state() = msgpack(thing("doomed"));
  *req.mutable_planned_state() = msgpack(Value::null(thingType()));
  *req.mutable_config() = msgpack(Value::null(thingType()));

  fake.applyAnswer.newState = thing("doomed");  // a provider that forgot to clear it
  tfplugin5::ApplyResourceChange::Response resp;
  ASSERT_TRUE(service.ApplyResourceChange(nullptr, &req, &resp).ok());
  // The single byte c0 is MessagePack's nil. A null planned state makes this a delete, and as it
  // succeeded, the service answers null whatever state the provider returned.
  EXPECT_EQ(resp.new_state().msgpack(), "\xc0");

  // A failed delete keeps what the provider reports.
  fake.applyAnswer.diagnostics.addError("cannot delete");
  tfplugin5::ApplyResourceChange::Response failed;
  // The same request again; the sole difference is the error now in the preset answer, whose
  // newState is still "doomed".
  ASSERT_TRUE(service.ApplyResourceChange(nullptr, &req, &failed).ok());
  // Answering null here would make Terraform forget a resource that may still exist.
  EXPECT_EQ(decoded(failed.new_state()), thing("doomed"));
}

TEST_F(ProviderServiceTest, UpgradePassesRawJSONAndRefusesFlatmap) {
  fake.upgradeAnswer.upgradedState = thing("upgraded");
  tfplugin5::UpgradeResourceState::Request req;
  req.set_type_name("fake_thing");
  // Older than the schema's version 2, and handed to the provider together with the text so that
  // it knows which upgrade to apply.
  req.set_version(1);
  req.mutable_raw_state()->set_json(R"({"name":"old"})");
  tfplugin5::UpgradeResourceState::Response resp;
  ASSERT_TRUE(service.UpgradeResourceState(nullptr, &req, &resp).ok());
  // The text arrives character for character: it is not parsed or decoded against the current
  // type, which an old state need not fit.
  EXPECT_EQ(fake.calls, std::vector<std::string>{R"(upgrade:fake_thing:1:{"name":"old"})"});
  EXPECT_EQ(decoded(resp.upgraded_state()), thing("upgraded"));

  tfplugin5::UpgradeResourceState::Request flat;
  flat.set_type_name("fake_thing");
  (*flat.mutable_raw_state()->mutable_flatmap())["name"] = "old";
  tfplugin5::UpgradeResourceState::Response flatResp;
  ASSERT_TRUE(service.UpgradeResourceState(nullptr, &flat, &flatResp).ok());
  // A state in the flatmap form leaves the JSON field empty; it is refused with an error instead
  // of being passed on as empty text.
  ASSERT_EQ(flatResp.diagnostics_size(), 1);
  EXPECT_EQ(flatResp.diagnostics(0).severity(), tfplugin5::Diagnostic::ERROR);
  // Still the one call from the JSON upgrade above.
  EXPECT_EQ(fake.calls.size(), 1u);
}

TEST_F(ProviderServiceTest, ProviderConfigImportDataSourceAndStop) {
  // The helpers default to the resource's type, so the provider's configuration needs its own,
  // derived from the schema the service also uses.
  const Type providerType = tf::impliedType(fake.schemas_.provider.block);
  const Value config = Value::objectOf(providerType, {{"region", Value::string("gb1")}});

  tfplugin5::PrepareProviderConfig::Request prepare;
  *prepare.mutable_config() = msgpack(config, providerType);
  tfplugin5::PrepareProviderConfig::Response prepared;
  ASSERT_TRUE(service.PrepareProviderConfig(nullptr, &prepare, &prepared).ok());
  // Compared as bytes: the configuration comes back unchanged after validation, with no defaults
  // filled in.
  EXPECT_EQ(prepared.prepared_config().msgpack(), prepare.config().msgpack());

  tfplugin5::Configure::Request configure;
  configure.set_terraform_version("1.11.4");
  *configure.mutable_config() = msgpack(config, providerType);
  tfplugin5::Configure::Response configured;
  ASSERT_TRUE(service.Configure(nullptr, &configure, &configured).ok());

  // One imported object, made of its type name, its state and its private data. The type name is
  // part of the answer because an import may yield objects of other types than the one asked for.
  fake.importAnswer.imported = {{"fake_thing", thing("imported"), "ip"}};
  tfplugin5::ImportResourceState::Request import;
  import.set_type_name("fake_thing");
  import.set_id("t-1");
  tfplugin5::ImportResourceState::Response imported;
  ASSERT_TRUE(service.ImportResourceState(nullptr, &import, &imported).ok());
  ASSERT_EQ(imported.imported_resources_size(), 1);
  EXPECT_EQ(imported.imported_resources(0).type_name(), "fake_thing");
  EXPECT_EQ(decoded(imported.imported_resources(0).state()), thing("imported"));
  EXPECT_EQ(imported.imported_resources(0).private_(), "ip");

  const Type lookupType = tf::impliedType(fake.schemas_.dataSources["fake_lookup"].block);
  // The configuration sent below gives just the name; value is computed, so finding "v" in the
  // response shows that the state came from the provider.
  fake.readDataAnswer.state =
      Value::objectOf(lookupType, {{"name", Value::string("n")}, {"value", Value::string("v")}});
  tfplugin5::ReadDataSource::Request data;
  data.set_type_name("fake_lookup");
  *data.mutable_config() = msgpack(Value::objectOf(lookupType, {{"name", Value::string("n")}}), lookupType);
  tfplugin5::ReadDataSource::Response dataResp;
  ASSERT_TRUE(service.ReadDataSource(nullptr, &data, &dataResp).ok());
  EXPECT_EQ(decoded(dataResp.state(), lookupType).attr("value")->asString(), "v");

  tfplugin5::Stop::Response stopped;
  ASSERT_TRUE(service.Stop(nullptr, nullptr, &stopped).ok());
  // Stop reports failure through this string rather than a diagnostic, and empty means success.
  EXPECT_EQ(stopped.error(), "");

  // One entry for each request and in the same order, which shows that no operation was passed on
  // twice or skipped. The version given to Configure is visible in its entry.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"prepare", "configure:1.11.4", "import:fake_thing:t-1",
                                                  "readData:fake_lookup", "stop"}));
  EXPECT_EQ(fake.seen[0], config);
}

// Terraform cancelling a call, the CLI going away and a passed deadline all end the work the
// call started, over a real gRPC connection.
TEST_F(ProviderServiceTest, AnEndedCallEndsTheWorkItStarted) {
  grpc::ServerBuilder builder;
  int port = 0;
  // Port 0 lets the system choose a free port. The number is written to port by BuildAndStart, so
  // it must not be read before that.
  builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
  // The server keeps a pointer to the service without owning it. The fixture's service outlives
  // this local server, as it must.
  builder.RegisterService(&service);
  auto server = builder.BuildAndStart();
  ASSERT_NE(server, nullptr);
  auto stub = tfplugin5::Provider::NewStub(
      grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials()));

  for (bool byDeadline : {false, true}) {
    SCOPED_TRACE(byDeadline ? "deadline" : "cancelled");
    // New promises in each round, because a promise can be fulfilled only once.
    std::promise<void> started;
    std::promise<std::optional<kx::Error>> ended;
    // Runs on a server thread and refers to this round's promises. The round therefore waits for
    // ended before it finishes, and the next round installs a new function.
    fake.onApply = [&](const kx::Context& call) {
      started.set_value();
      // Only the call's end wakes this early; the limit guards against a hung test.
      (void)call.sleepFor(std::chrono::minutes(2));
      // The error is taken right after waking: none would mean that the two minutes ran out with
      // the context still live.
      ended.set_value(call.err());
    };
    tfplugin5::ApplyResourceChange::Request req;
    req.set_type_name("fake_thing");
    *req.mutable_prior_state() = msgpack(Value::null(thingType()));
    *req.mutable_planned_state() = msgpack(thing("new"));
    *req.mutable_config() = msgpack(thing("new"));
    tfplugin5::ApplyResourceChange::Response resp;
    grpc::ClientContext client;
    if (byDeadline) client.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(200));
    grpc::Status status;
    // The stub call blocks until it is answered, so it gets its own thread and leaves this one
    // free to cancel it.
    std::thread caller([&] { status = stub->ApplyResourceChange(&client, req, &resp); });
    // Waits until the provider is really at work. A cancel sent earlier could end the call before
    // the service ran, and then no work would be there to stop.
    started.get_future().wait();
    if (!byDeadline) client.TryCancel();
    // The join also makes status readable here, as the other thread writes it.
    caller.join();
    // At its deadline the answer races the client's own give-up: only a cancel has a known status.
    if (!byDeadline) {
      EXPECT_EQ(status.error_code(), grpc::StatusCode::CANCELLED);
    }
    auto why = ended.get_future().get();
    ASSERT_TRUE(why.has_value()) << "the work outlived its call";
    // Either message is accepted in both rounds, because a deadline that passes at the client may
    // reach the server as a cancellation.
    EXPECT_TRUE(why->message() == "context canceled" || why->message() == "context deadline exceeded")
        << why->message();
  }
  // Stops the server while the service and the fake it refers to still exist.
  server->Shutdown();
}

}  // namespace
}  // namespace plugin
