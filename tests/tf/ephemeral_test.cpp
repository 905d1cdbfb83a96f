/*
 * Drives an ephemeral resource through the provider server: open, renew, close, validation, and
 * the page generated for it. The handlers of one small ticket provider write to a counter owned by
 * the test, which is how a test sees what the server really called. The lease links the steps: the
 * test takes the private data from one result and passes it to the next call.
 */
#include <gtest/gtest.h>

#include "framework_fixture.h"
#include "tests/support/result_matchers.h"
#include "tf/docs.h"
#include "tf/resource_data.h"
#include "tf/schema_builder.h"

namespace tf {
namespace {

using namespace tf::testing;

// A lease counter: open hands out a numbered ticket, renew moves the lease on, close ends it.
struct Counter {
  // Raised before use, so the first ticket is number 1.
  int opened = 0;
  // The private data each close was given, in call order.
  std::vector<std::string> closed;
};

// The open and close handlers keep a reference to `counter`, so it has to outlive the server; the
// tests declare it first.
ProviderDefinition ticketProvider(Counter& counter) {
  EphemeralResource r;
  r.description = "A numbered ticket";
  r.schema = {
      {"prefix", attr::string("Printed before the number").optional().defaultValue(Value::string("t-"))},
      {"ticket", attr::string("The ticket").computed().sensitive()},
      {"size", attr::integer("Its size").optional().validate([](const Value& v, const std::string& key) {
         // The message begins with the key it is given: a `size` of 0 yields "size must be
         // positive".
         ValidationResult res;
         if (v.asNumber().toDouble() < 1) res.errors.push_back(key + " must be positive");
         return res;
       })},
  };
  r.open = [&counter](const kx::Context& ctx, ResourceData& d, const Meta&, EphemeralLease& lease) {
    // The resource sets no timeout of its own, yet open must still run under a deadline.
    EXPECT_TRUE(ctx.deadline().has_value());
    // With `prefix` unset the default applies, so the first open yields "t-1".
    const std::string ticket = d.getString("prefix") + std::to_string(++counter.opened);
    EXPECT_THAT(d.set("ticket", ticket), kx::testing::IsOk());
    // A fixed point one hour after the epoch lets the test compare it exactly, without reading a
    // clock.
    lease.renewAt = std::chrono::system_clock::time_point(std::chrono::hours(1));
    // Renew and close receive no resource data, so what they need to know about the ticket has to
    // travel here.
    lease.privateData = ticket;
    return Diagnostics{};
  };
  // The added "+" shows in what close later receives, which proves the renewed data was passed on;
  // clearing the time means no further renewal is asked for.
  r.renew = [](const kx::Context&, const Meta&, EphemeralLease& lease) {
    lease.privateData += "+";
    lease.renewAt.reset();
    return Diagnostics{};
  };
  r.close = [&counter](const kx::Context&, const Meta&, const std::string& privateData) {
    counter.closed.push_back(privateData);
    return Diagnostics{};
  };
  ProviderDefinition def;
  def.ephemeralResources["ticket"] = std::move(r);
  return def;
}

TEST(EphemeralTest, OpenRenewAndCloseCarryTheLease) {
  Counter counter;
  auto server = newProviderServer(ticketProvider(counter));
  const Type type = impliedType(server->schemas().ephemeralResources.at("ticket").block);
  // Unlike the widget resource, whose type has an `id` its schema does not declare, an ephemeral
  // resource gets none.
  EXPECT_FALSE(type.attributes().contains("id"));

  // The configuration names no attribute, so the result shows what open fills in by itself.
  OpenEphemeralResult opened = server->openEphemeralResource("ticket", Value::objectOf(type, {}));
  EXPECT_FALSE(opened.diagnostics.hasError());
  EXPECT_EQ(at(opened.result, "ticket"), str("t-1"));
  EXPECT_EQ(at(opened.result, "prefix"), str("t-"));
  // An optional attribute with neither a default nor a computed value stays null.
  EXPECT_TRUE(at(opened.result, "size").isNull());
  EXPECT_EQ(opened.lease.renewAt, std::chrono::system_clock::time_point(std::chrono::hours(1)));

  RenewEphemeralResult renewed = server->renewEphemeralResource("ticket", opened.lease.privateData);
  EXPECT_EQ(renewed.lease.privateData, "t-1+");
  EXPECT_FALSE(renewed.lease.renewAt.has_value());
  EXPECT_FALSE(server->closeEphemeralResource("ticket", renewed.lease.privateData).hasError());
  // Close saw the data as renewed, not the "t-1" that open had stored.
  EXPECT_EQ(counter.closed, std::vector<std::string>{"t-1+"});
}

TEST(EphemeralTest, ValidationAndUnknownTypes) {
  Counter counter;
  auto server = newProviderServer(ticketProvider(counter));
  const Type type = impliedType(server->schemas().ephemeralResources.at("ticket").block);
  Diagnostics diags =
      server->validateEphemeralResourceConfig("ticket", Value::objectOf(type, {{"size", num(0)}}));
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "size must be positive");
  // `ticket` is computed only, so a configuration that sets it is refused.
  EXPECT_TRUE(server->validateEphemeralResourceConfig("ticket", Value::objectOf(type, {{"ticket", str("x")}}))
                  .hasError());
  EXPECT_TRUE(server->openEphemeralResource("nope", Value()).diagnostics.hasError());
  EXPECT_TRUE(server->renewEphemeralResource("nope", "").diagnostics.hasError());
  EXPECT_TRUE(server->closeEphemeralResource("nope", "").hasError());
  // Neither validation nor a call for an unknown type may reach the open handler.
  EXPECT_EQ(counter.opened, 0);
}

// Open runs provider code over the configuration as a read does: a misspelt key fails it.
TEST(EphemeralTest, OpenThatReadsAnUndeclaredKeyFails) {
  Counter counter;
  ProviderDefinition def = ticketProvider(counter);
  def.ephemeralResources.at("ticket").open = [](const kx::Context&, ResourceData& d, const Meta&,
                                                EphemeralLease&) {
    (void)d.getString("prefx");
    // The handler reports nothing itself, so the single error expected below has to come from the
    // server.
    return Diagnostics{};
  };
  auto server = newProviderServer(std::move(def));
  const Type type = impliedType(server->schemas().ephemeralResources.at("ticket").block);
  // Has to be in place before open runs: a handler that fails the test on an unknown key would
  // otherwise see this deliberate misspelling.
  RecordingUnknownKeys recording;
  OpenEphemeralResult opened = server->openEphemeralResource("ticket", Value::objectOf(type, {}));
  EXPECT_EQ(reported(), std::vector<std::string>{"prefx"});
  ASSERT_EQ(opened.diagnostics.size(), 1u);
  EXPECT_EQ(opened.diagnostics[0].summary, "Provider read an undeclared attribute \"prefx\"");
}

TEST(EphemeralTest, DocsPageHasNoIdentifierAndNamesTheTerraformVersion) {
  Counter counter;
  ProviderDefinition def = ticketProvider(counter);
  const std::string page =
      ephemeralResourceDoc("p", "p_ticket", def.ephemeralResources.at("ticket"), {.subcategory = "Things"});
  EXPECT_NE(page.find("# p_ticket (Ephemeral Resource)"), std::string::npos) << page;
  EXPECT_NE(page.find("* `ticket` - (String, Sensitive) The ticket"), std::string::npos) << page;
  // The backticks limit the search to the attribute as the page would list it, so words that
  // merely contain these letters do not count.
  EXPECT_EQ(page.find("`id`"), std::string::npos) << page;
  EXPECT_NE(page.find("Terraform 1.10 or later"), std::string::npos) << page;
}

}  // namespace
}  // namespace tf
