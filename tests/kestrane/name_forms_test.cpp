// Plans of resources whose zone or server type the configuration names in the other form
// than the state holds: the API decides whether they are the same, once per provider.
#include <gtest/gtest.h>

#include "kestrane/database/database_server.h"
#include "tests/kestrane/provider_server_support.h"
#include "tests/kestrane/sim_fixture.h"

namespace kestrane {
namespace {

using testing::str;
using State = std::map<std::string, tf::Value>;

class NameFormsTest : public testing::SimFixture {
 protected:
  // Builds a set of strings with an explicit element type, the form in which allow_access is
  // given.
  tf::Value set(std::vector<std::string> items) {
    std::vector<tf::Value> values;
    for (auto& i : items) values.push_back(str(i));
    return tf::Value::set(tf::Type::string(), std::move(values));
  }
};

TEST_F(NameFormsTest, DatabaseZoneByOtherFormPlansNoReplacement) {
  // One provider serves all four plans. That matters for the request count at the end, because the
  // zone list is remembered per provider.
  testing::ServedProvider provider(meta);
  const std::string type(databaseServerTypeName);
  // The state holds the zone by its handle, gb1-b, so zon-k3j9s is the same zone in the other
  // form.
  const State prior = {{"id", str("dbs-abcde")},       {"zone", str("gb1-b")},
                       {"allow_access", set({"any"})}, {"locked", tf::Value::boolean(false)},
                       {"status", str("active")},      {"database_engine", str("mysql")}};
  auto config = [&](const char* zone) { return State{{"zone", str(zone)}, {"allow_access", set({"any"})}}; };
  struct Case {
    const char* zone;
    bool replaced;
  };
  // zon-k3j9s and gb1-b both mean the zone already held. zon-remk1 and gb1-a name a different one,
  // once by identifier and once by handle, and both must force a replacement.
  for (const Case& c :
       {Case{"zon-k3j9s", false}, Case{"zon-remk1", true}, Case{"gb1-a", true}, Case{"gb1-b", false}}) {
    tf::PlanResult r = provider.plan(type, prior, config(c.zone));
    ASSERT_FALSE(r.diagnostics.hasError()) << c.zone << ": " << r.diagnostics[0].summary;
    EXPECT_EQ(!r.requiresReplace.empty(), c.replaced) << c.zone;
    if (!c.replaced) {
      // The plan keeps the spelling from the state, so writing the zone in its other form shows no
      // change at all.
      EXPECT_EQ(r.plannedState.attr("zone")->asString(), "gb1-b") << c.zone;
    }
  }
  // Four plans, of which at least one needed a lookup, lead to a single request for the zone list.
  EXPECT_EQ(requestsTo("GET", "/1.0/zones").size(), 1u);
}

TEST_F(NameFormsTest, FailedLookupFailsThePlanInsteadOfReplacing) {
  // The fault is in place before the provider first needs the zones, so no earlier answer can
  // cover for it.
  ASSERT_TRUE(
      sim->addFault({.method = "GET", .pathPattern = "/1.0/zones", .status = 500, .body = "{}"}).has_value());
  testing::ServedProvider provider(meta);
  tf::PlanResult r =
      provider.plan(std::string(databaseServerTypeName),
                    {{"id", str("dbs-abcde")}, {"zone", str("gb1-b")}, {"allow_access", set({"any"})}},
                    {{"zone", str("zon-k3j9s")}, {"allow_access", set({"any"})}});
  ASSERT_TRUE(r.diagnostics.hasError());
  // Without the zone list the two forms cannot be compared. The plan has to say so, because
  // guessing that they differ would replace a database server. Only this part of the summary is
  // compared.
  EXPECT_NE(r.diagnostics[0].summary.find("cannot tell whether zone \"zon-k3j9s\" is \"gb1-b\""),
            std::string::npos)
      << r.diagnostics[0].summary;
}

TEST_F(NameFormsTest, ServerZoneAndTypeByOtherFormPlanNeitherReplacementNorResize) {
  testing::ServedProvider provider(meta);
  // As an import leaves it: identifiers of type, handles of zone.
  const State prior = {{"id", str("srv-abcde")},
                       {"image", str("img-3ikco")},
                       {"zone", str("gb1-a")},
                       {"type", str("typ-zx45f")},
                       {"locked", tf::Value::boolean(false)}};
  struct Case {
    const char *zone, *type;
    bool replaced, resized;
  };
  // Here zon-remk1 is gb1-a and 1gb.ssd is typ-zx45f, so the first row changes nothing although
  // both values are spelled differently from the state. The second row moves the zone. The last
  // two ask for another type, by handle and by identifier, which resizes the server without
  // replacing it.
  for (const Case& c : {Case{"zon-remk1", "1gb.ssd", false, false}, Case{"zon-k3j9s", "1gb.ssd", true, false},
                        Case{"gb1-a", "2gb.ssd", false, true}, Case{"zon-remk1", "typ-8fych", false, true}}) {
    tf::PlanResult r =
        provider.plan("kestrane_server", prior,
                      {{"image", str("img-3ikco")}, {"zone", str(c.zone)}, {"type", str(c.type)}});
    ASSERT_FALSE(r.diagnostics.hasError()) << c.zone << " " << c.type << ": " << r.diagnostics[0].summary;
    EXPECT_EQ(!r.requiresReplace.empty(), c.replaced) << c.zone << " " << c.type;
    if (!c.replaced) {
      // A resize shows as a planned type other than the one in the state. It is looked at only on
      // rows that keep the server.
      EXPECT_EQ(r.plannedState.attr("type")->asString() != "typ-zx45f", c.resized) << c.zone << " " << c.type;
    }
  }
  // Zones and server types are each listed once for all four plans.
  EXPECT_EQ(requestsTo("GET", "/1.0/zones").size(), 1u);
  EXPECT_EQ(requestsTo("GET", "/1.0/server_types").size(), 1u);
}

}  // namespace
}  // namespace kestrane
