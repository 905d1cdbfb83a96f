/*
 * Checks what the provider server plans for the fixture's widget on create, update, replacement
 * and destroy. A configuration and the state it would have led to serve as the baseline; each test
 * changes a few attributes of one or the other and compares the planned state, the replacement
 * paths and the private data. Two further tests build their own provider to cover a plan check and
 * a diff suppression that needs the provider's configured value.
 */
#include <gtest/gtest.h>

#include "framework_fixture.h"
#include "tf/resource_data.h"

namespace tf {
namespace {

using namespace tf::testing;

// GoogleTest constructs the fixture anew for each test, so no test sees a server another one has
// used. The provider is never configured here, which the plain widget does not need.
class PlanTest : public ::testing::Test {
 protected:
  PlanTest() {
    ProviderDefinition def;
    def.resources["widget"] = widgetResource();
    server = newProviderServer(std::move(def));
  }
  // Passes empty prior private data; the destroy case calls the server directly because it needs a
  // null configuration and private data of its own.
  PlanResult plan(const Value& prior, const Value& config) {
    // Terraform's proposal is not what the framework plans from; pass config to show that.
    return server->planResourceChange("widget", prior, config, config, "");
  }
  std::unique_ptr<ProviderServer> server;
};

// The state the fake cloud would hold after creating `config`.
Value createdFrom(const Value& config) {
  // Only `name` is taken from the argument. The other values are fixed to fit baseConfig, so a
  // configuration with, say, another image would not match the state built here.
  return widget({{"id", str("w-1")},
                 {"name", at(config, "name")},
                 {"status", str("active")},
                 {"zone", str("z1")},
                 {"locked", Value::boolean(false)},
                 {"user_data", str("digest:hello")},
                 {"image", str("img-1")},
                 {"volume", str("vol-1")},
                 {"disk_size", num(10)},
                 {"tags", tags({"tag-a"})},
                 {"data", Value::map(Type::string(), {{"k", str("{\"a\":1}")}})},
                 {"listener", listeners({listener(80, 8080, 50000), listener(443, 8443, 50000)})},
                 {"healthcheck", healthcheck(80, 1000)}});
}

// Leaves out `zone`, `locked`, `volume`, `disk_size`, the listener timeouts and the healthcheck
// interval, so a plan has to fill each from a default or the prior state, or mark it unknown.
Value baseConfig() {
  return widget({{"name", str("one")},
                 {"image", str("img-1")},
                 {"user_data", str("hello")},
                 {"tags", tags({"tag-a"})},
                 {"data", Value::map(Type::string(), {{"k", str("{\"a\":1}")}})},
                 {"listener", listeners({listener(80, 8080), listener(443, 8443)})},
                 {"healthcheck", healthcheck(80)}});
}

TEST_F(PlanTest, CreateMarksComputedUnknownAndAppliesDefaultsAndStateFuncs) {
  // Overrides the create timeout only, so the private data below has to combine a configured value
  // with the schema's default.
  Value config = baseConfig().withAttr("timeouts", timeouts({{"create", str("10m")}}));
  // A null prior state of the widget's type is what makes this plan a create.
  PlanResult r = plan(Value::null(widgetType()), config);
  ASSERT_FALSE(r.diagnostics.hasError());
  // The plan below differs from the configuration, for example in `user_data`. Terraform tolerates
  // that only from a provider that sets this flag.
  EXPECT_TRUE(r.legacyTypeSystem);
  const Value& p = r.plannedState;
  EXPECT_FALSE(at(p, "id").isKnown());
  EXPECT_FALSE(at(p, "status").isKnown());
  EXPECT_FALSE(at(p, "zone").isKnown());  // optional+computed, unset
  EXPECT_FALSE(at(p, "volume").isKnown());
  EXPECT_EQ(at(p, "image"), str("img-1"));
  EXPECT_EQ(at(p, "locked"), Value::boolean(false));   // default
  EXPECT_EQ(at(p, "user_data"), str("digest:hello"));  // state function
  // Optional but not computed: nothing will ever fill it in, so it is planned as null and not as
  // unknown.
  EXPECT_TRUE(at(p, "user_data_base64").isNull());
  EXPECT_EQ(at(p, "listener"), listeners({listener(80, 8080, 50000), listener(443, 8443, 50000)}));
  const Value& hc = at(p, "healthcheck").elements().at(0);
  EXPECT_EQ(at(hc, "port"), num(80));
  EXPECT_FALSE(at(hc, "interval").isKnown());
  // The planned block repeats the configuration and does not show the default delete timeout,
  // which appears only in the private data.
  EXPECT_EQ(at(p, "timeouts"), at(config, "timeouts"));
  EXPECT_TRUE(r.requiresReplace.empty());
  // Durations are written in nanoseconds: the configured 10 minutes are 600 s, or 600000000000,
  // and the default 5 minutes for delete are 300000000000.
  EXPECT_NE(r.plannedPrivate.find("\"e2bfb730-ecaa-11e6-8f88-34363bc7c4c0\":{\"create\":600000000000,"
                                  "\"delete\":300000000000}"),
            std::string::npos)
      << r.plannedPrivate;
  // The version is written as a quoted string, not as a number.
  EXPECT_NE(r.plannedPrivate.find("\"schema_version\":\"0\""), std::string::npos);
}

TEST_F(PlanTest, UnchangedConfigPlansExactlyThePriorStateEveryTime) {
  Value config = baseConfig();
  Value prior = createdFrom(config);
  // Reordered set elements and reformatted map values change nothing.
  Value reordered = config.withAttr("listener", listeners({listener(443, 8443), listener(80, 8080)}))
                        .withAttr("data", Value::map(Type::string(), {{"k", str("{ \"a\": 1 }")}}));
  for (const Value& c : {config, reordered}) {
    PlanResult r = plan(prior, c);
    ASSERT_FALSE(r.diagnostics.hasError());
    // Compares the whole object, so one value planned as unknown or left in its configured form
    // fails here. "hello" has to come out as "digest:hello", the listeners need their 50000, and
    // `zone` and `disk_size` have to come from the prior state.
    EXPECT_EQ(r.plannedState, prior) << r.plannedState.debugString();
    EXPECT_TRUE(r.requiresReplace.empty());
  }
  // Plans twice and compares the encoded bytes, which also catches an element order that varies
  // between runs though the values are equal.
  EXPECT_EQ(encodeMsgpack(plan(prior, config).plannedState, widgetType()),
            encodeMsgpack(plan(prior, config).plannedState, widgetType()));
}

TEST_F(PlanTest, UpdateKeepsComputedValuesAndPlansOnlyTheChange) {
  Value config = baseConfig();
  Value prior = createdFrom(config);
  // None of these three changes touches a force-new attribute, so the object has to be updated in
  // place.
  Value changed = config.withAttr("name", str("two"))
                      .withAttr("listener", listeners({listener(80, 8080), listener(8000, 9000)}))
                      .withAttr("healthcheck", healthcheck(81));
  PlanResult r = plan(prior, changed);
  ASSERT_FALSE(r.diagnostics.hasError());
  const Value& p = r.plannedState;
  EXPECT_TRUE(r.requiresReplace.empty());
  EXPECT_EQ(at(p, "name"), str("two"));
  // `user_data` is configured as "hello" but is kept because its digest equals the prior value;
  // the others are not configured and carry over.
  for (const char* kept : {"id", "status", "zone", "volume", "disk_size", "user_data"})
    EXPECT_EQ(at(p, kept), at(prior, kept)) << kept;
  // The listener on 443 is dropped, and the new one on 8000 gets the default timeout although it
  // has no prior element.
  EXPECT_EQ(at(p, "listener"), listeners({listener(80, 8080, 50000), listener(8000, 9000, 50000)}));
  // The list element keeps its computed value from the prior element at its index.
  EXPECT_EQ(at(p, "healthcheck"), healthcheck(81, 1000));
}

TEST_F(PlanTest, ForceNewChangeRequiresReplaceAndPlansANewObject) {
  Value config = baseConfig();
  Value prior = createdFrom(config);
  // The base configuration leaves `zone` unset while the state holds "z1", so naming "z2" is a
  // real change of a force-new attribute.
  PlanResult r = plan(prior, config.withAttr("zone", str("z2")));
  ASSERT_EQ(r.requiresReplace.size(), 1u);
  // Only the attribute that causes the replacement is listed, not those that become unknown
  // because of it.
  EXPECT_EQ(r.requiresReplace[0], AttributePath{PathStep::attribute("zone")});
  EXPECT_EQ(at(r.plannedState, "zone"), str("z2"));
  // The replacement is planned like a create: the prior `id` and `status` belong to the old object
  // and must not be carried over.
  EXPECT_FALSE(at(r.plannedState, "id").isKnown());
  EXPECT_FALSE(at(r.plannedState, "status").isKnown());
  // Unset optional+computed force-new attributes keep their prior value: no replacement.
  EXPECT_TRUE(plan(prior, config.withAttr("image", Value::null(Type::string()))).requiresReplace.empty());
}

// A plan check sees the planned change as the apply would: prior and planned values, the
// configured text of a state-function attribute, and a replacement as a new object.
TEST(PlanCheckTest, SeesThePlannedChangeAndItsDiagnosticsJoinThePlan) {
  struct Seen {
    bool isNew = false;
    Value oldDisk, newDisk;
    std::string userData;
    bool userDataChanged = false;
  };
  // Shared because the check is copied along with the resource into the provider definition; every
  // copy has to write to the record the test reads.
  auto seen = std::make_shared<Seen>();
  Resource widget = widgetResource();
  widget.planCheck = [seen](const ResourceData& d) {
    *seen = {.isNew = d.isNewResource(),
             .oldDisk = d.getChange("disk_size").first,
             .newDisk = d.getChange("disk_size").second,
             .userData = d.getString("user_data"),
             .userDataChanged = d.hasChange("user_data")};
    Diagnostics diags;
    // A size that is not known yet has no number to compare, so both have to be known first.
    // Shrinking from 10 to 5 is an error; a new object has an old size of 0, and 5 is not below
    // that.
    if (seen->newDisk.isKnown() && seen->oldDisk.isKnown() &&
        seen->newDisk.asNumber().toDouble() < seen->oldDisk.asNumber().toDouble())
      diags.addError("too small", "", {PathStep::attribute("disk_size")});
    if (seen->userDataChanged) diags.addWarning("user data changes");
    return diags;
  };
  ProviderDefinition def;
  def.resources["widget"] = widget;
  auto server = newProviderServer(std::move(def));
  auto plan = [&](const Value& prior, const Value& config) {
    return server->planResourceChange("widget", prior, config, config, "");
  };
  const Value config = baseConfig();
  const Value prior = createdFrom(config);

  PlanResult same = plan(prior, config);
  EXPECT_TRUE(same.diagnostics.empty());
  EXPECT_FALSE(seen->isNew);
  // The check reads the configured text, although the state holds "digest:hello"; the comparison
  // behind hasChange still finds no difference.
  EXPECT_EQ(seen->userData, "hello");
  EXPECT_FALSE(seen->userDataChanged);

  PlanResult shrunk = plan(prior, config.withAttr("disk_size", num(5)).withAttr("user_data", str("bye")));
  // One error and one warning, in the order the check added them.
  ASSERT_EQ(shrunk.diagnostics.size(), 2u);
  EXPECT_EQ(shrunk.diagnostics[0].summary, "too small");
  EXPECT_EQ(shrunk.diagnostics[0].path, AttributePath{PathStep::attribute("disk_size")});
  EXPECT_EQ(shrunk.diagnostics[1].severity, Diagnostic::Severity::Warning);
  EXPECT_EQ(seen->oldDisk, num(10));
  EXPECT_EQ(seen->userData, "bye");

  // A replacement is a new object: nothing of the prior one is shrunk.
  PlanResult replaced = plan(prior, config.withAttr("disk_size", num(5)).withAttr("zone", str("z2")));
  EXPECT_FALSE(replaced.diagnostics.hasError());
  EXPECT_TRUE(seen->isNew);
  // For a new object the old value reads as the type's zero value, not as the prior 10 and not as
  // null.
  EXPECT_EQ(seen->oldDisk, num(0));
}

TEST_F(PlanTest, UnsetAttributesAndDestroy) {
  Value config = baseConfig();
  // An empty string in the state where the configuration has nothing, to show that the two do not
  // count as a difference.
  Value prior = createdFrom(config).withAttr("user_data_base64", str(""));
  // A removed optional attribute plans null; an empty prior value of an unset one stays.
  PlanResult r = plan(prior, config.withAttr("name", Value::null(Type::string())));
  // `name` is optional but not computed, so removing it clears it; an optional and computed
  // attribute would have kept its prior value.
  EXPECT_TRUE(at(r.plannedState, "name").isNull());
  EXPECT_EQ(at(r.plannedState, "user_data_base64"), str(""));
  // Nor is an empty configured value a change from a null prior one.
  r = plan(
      prior.withAttr("name", Value::null(Type::string())).withAttr("tags", Value::null(attrType("tags"))),
      config.withAttr("name", str("")).withAttr("tags", tags({})));
  // Here the prior nulls stay and the configured empty values are not planned, the reverse of the
  // case above.
  EXPECT_TRUE(at(r.plannedState, "name").isNull());
  EXPECT_TRUE(at(r.plannedState, "tags").isNull());
  // A configured value that is not known yet is unknown in the plan.
  r = plan(prior, config.withAttr("zone", Value::unknown(Type::string())));
  EXPECT_FALSE(at(r.plannedState, "zone").isKnown());
  // The value may turn out to differ from "z1", so an unknown force-new attribute already plans a
  // replacement.
  EXPECT_EQ(r.requiresReplace.size(), 1u);

  // A null proposal and a null configuration mean destroy. The planned state is null but keeps the
  // widget's type, and the private data is handed back unchanged.
  PlanResult destroy = server->planResourceChange("widget", prior, Value::null(widgetType()),
                                                  Value::null(widgetType()), "keep");
  EXPECT_TRUE(destroy.plannedState.isNull());
  EXPECT_EQ(destroy.plannedState.type(), widgetType());
  EXPECT_EQ(destroy.plannedPrivate, "keep");
}

// The provider's value knows which zone names are aliases ("z1" and "zone-one" here).
TEST(PlanWithMetaTest, SuppressionThroughTheProviderValueKeepsThePriorValueWithoutReplacement) {
  // Counts calls of the suppression. It is captured by reference, so it is declared before the
  // server and outlives it.
  int lookups = 0;
  Resource r = widgetResource();
  r.schema["zone"].diffSuppressWithMeta = [&lookups](const kx::Context&, const std::string& key,
                                                     const std::string& o, const std::string& n,
                                                     const Meta& meta) -> kx::Result<bool> {
    ++lookups;
    const auto* aliases = testMetaValue<std::map<std::string, std::string>>(meta);
    // Without provider data the answer is an error rather than "not equal", which would have
    // planned a replacement on a guess.
    if (aliases == nullptr) return std::unexpected(kx::Error("cannot resolve " + key));
    // `n` is the configured text and `o` the prior value: "zone-one" maps to "z1" and is
    // suppressed, while "z2" has no entry and stays a change.
    auto it = aliases->find(n);
    return it != aliases->end() && it->second == o;
  };
  ProviderDefinition def;
  def.resources["widget"] = r;
  def.configure = [](const kx::Context&, ResourceData&) {
    // The map type has to be exactly the one the suppression asks testMetaValue for, or the
    // look-up would find nothing.
    return std::pair<Meta, Diagnostics>{testMeta(std::map<std::string, std::string>{{"zone-one", "z1"}}), {}};
  };
  auto server = newProviderServer(std::move(def));
  Value prior = createdFrom(baseConfig());
  auto plan = [&](const char* zone) {
    Value c = baseConfig().withAttr("zone", str(zone));
    return server->planResourceChange("widget", prior, c, c, "");
  };

  // Unconfigured: the look-up fails the plan at the attribute.
  PlanResult failed = plan("zone-one");
  // This plan has to come before configure below, since the server then has no aliases to give;
  // the error carries the path of the attribute being compared.
  ASSERT_EQ(failed.diagnostics.size(), 1u);
  EXPECT_EQ(failed.diagnostics[0].summary, "cannot resolve zone");
  EXPECT_EQ(failed.diagnostics[0].path, AttributePath{PathStep::attribute("zone")});

  ASSERT_FALSE(server->configure("1.11.4", Value::objectOf(Type::object({}), {})).hasError());
  PlanResult alias = plan("zone-one");
  ASSERT_FALSE(alias.diagnostics.hasError());
  EXPECT_TRUE(alias.requiresReplace.empty());
  // The planned state keeps "z1" and does not take over the alias "zone-one".
  EXPECT_EQ(alias.plannedState, prior);
  EXPECT_EQ(plan("z2").requiresReplace.size(), 1u);
  // Equal texts need no look-up.
  lookups = 0;
  // The counter was reset just before, so the zero below speaks for this plan alone: "z1" equals
  // the prior text, and the suppression is not called.
  EXPECT_TRUE(plan("z1").requiresReplace.empty());
  EXPECT_EQ(lookups, 0);
}

}  // namespace
}  // namespace tf
