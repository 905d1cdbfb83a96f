/*
 * Checks that a write-only attribute reaches the resource's create and update but never a plan or
 * a stored state, and that schemas and clients which cannot honour this are refused. A small vault
 * resource runs through a provider server: apply() plans and then applies a configuration, and the
 * Vault object records which secrets the entries saw. The last test needs no vault and only looks
 * at the diagnostics for a faulty schema.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework_fixture.h"
#include "tests/support/result_matchers.h"
#include "tf/docs.h"
#include "tf/resource_data.h"
#include "tf/schema_builder.h"
#include "tf/schema_check.h"

namespace tf {
namespace {

using namespace tf::testing;

// A resource with a write-only secret and the version that says when to send it again.
// Its entries write the secret back as a careless resource would: the state must still
// never hold it.
struct Vault {
  std::vector<std::string> sent;  // the secret each create or update saw
};

// The entries keep a reference to the vault, so it must outlive the returned resource and any
// server built from it.
Resource vaultResource(Vault& vault) {
  Resource r;
  r.schema = {
      {"name", attr::string("Name").optional()},
      {"secret_wo", attr::string("The secret").optional().sensitive().writeOnly()},
      {"secret_wo_version", attr::integer("Change it to send secret_wo again").optional()},
  };
  auto write = [&vault](ResourceData& d) {
    // Recorded before the write-back, so the list holds what the entry was given.
    vault.sent.push_back(d.getString("secret_wo"));
    EXPECT_THAT(d.set("secret_wo", d.getString("secret_wo")), kx::testing::IsOk());
  };
  r.create = [write](const kx::Context&, ResourceData& d, const Meta&) {
    d.setId("v-1");
    write(d);
    return Diagnostics{};
  };
  r.update = [write](const kx::Context&, ResourceData& d, const Meta&) {
    // A new version is the only change that should lead to an update. A changed secret alone must
    // not get here.
    EXPECT_TRUE(d.hasChange("secret_wo_version"));
    write(d);
    return Diagnostics{};
  };
  r.read = [](const kx::Context&, ResourceData& d, const Meta&) {
    // Puts a non-empty value in on every read, so a null secret after a read or import shows that
    // the server removed it.
    EXPECT_THAT(d.set("secret_wo", "read back"), kx::testing::IsOk());
    return Diagnostics{};
  };
  r.importPassthrough = true;
  return r;
}

// Builds a server with the vault as its only resource, and the helpers that make configurations
// and carry them through plan and apply.
class WriteOnlyTest : public ::testing::Test {
 protected:
  WriteOnlyTest() {
    ProviderDefinition def;
    def.resources["vault"] = vaultResource(vault);
    server = newProviderServer(std::move(def));
    // Taken from the server's own schema, so it has to come after the server is made. Both
    // config() and the null prior state are built on it.
    type = impliedType(server->schemas().resources.at("vault").block);
  }
  // With no secret the attribute is left out of the map altogether, which is how the validation
  // test gets a configuration that does not set it.
  Value config(std::optional<std::string> secret, int64_t version) const {
    std::map<std::string, Value> attrs{{"secret_wo_version", num(version)}};
    if (secret) attrs["secret_wo"] = str(*secret);
    return Value::objectOf(type, attrs);
  }
  // Plans and then applies cfg on top of prior and returns the new state. The planned state has a
  // null secret, so apply is handed cfg again as the place the entries can get it from.
  Value apply(const Value& prior, const Value& cfg) {
    PlanResult p = server->planResourceChange("vault", prior, cfg, cfg, "");
    EXPECT_FALSE(p.diagnostics.hasError());
    EXPECT_TRUE(at(p.plannedState, "secret_wo").isNull());
    ApplyResult a = server->applyResourceChange("vault", prior, p.plannedState, cfg, p.plannedPrivate);
    EXPECT_FALSE(a.diagnostics.hasError());
    return a.newState;
  }
  // Declared before the server, so it is destroyed after it; the server's resource refers to it.
  Vault vault;
  std::unique_ptr<ProviderServer> server;
  Type type;
};

TEST_F(WriteOnlyTest, EntriesSeeTheConfiguredValueWhichNoPlanOrStateHolds) {
  // A null prior state makes this a create.
  Value created = apply(Value::null(type), config("first", 1));
  EXPECT_TRUE(at(created, "secret_wo").isNull());
  EXPECT_EQ(at(created, "secret_wo_version"), num(1));

  // Unchanged version: nothing to do, whatever the secret says now.
  PlanResult same = server->planResourceChange("vault", created, config("other", 1), config("other", 1), "");
  // The secret changed from "first" to "other" but the version is still 1, so the plan equals the
  // stored state.
  EXPECT_EQ(same.plannedState, created);

  Value rotated = apply(created, config("second", 2));
  EXPECT_TRUE(at(rotated, "secret_wo").isNull());
  // "other" is missing because it was only planned, never applied.
  EXPECT_EQ(vault.sent, (std::vector<std::string>{"first", "second"}));

  ReadResult read = server->readResource("vault", rotated, "");
  EXPECT_TRUE(at(read.newState, "secret_wo").isNull());
  ImportResult imported = server->importResourceState("vault", "v-1");
  ASSERT_EQ(imported.imported.size(), 1u);
  EXPECT_TRUE(at(imported.imported[0].state, "secret_wo").isNull());
}

TEST_F(WriteOnlyTest, OnlyACLIThatCanSendThemMaySetThem) {
  const ClientCapabilities old{}, current{.writeOnlyAttributesAllowed = true};
  // A set secret with a client lacking the capability gives exactly one error, tied to the
  // attribute's path.
  Diagnostics refused = server->validateResourceConfig("vault", config("s", 1), old);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].summary, "secret_wo: write-only attributes need Terraform 1.11 or later");
  EXPECT_EQ(refused[0].path, AttributePath{PathStep::attribute("secret_wo")});
  // An unknown value counts as set: it may turn out to be a secret at apply time, so it is refused
  // as well.
  const Value unknown = config(std::nullopt, 1).withAttr("secret_wo", Value::unknown(Type::string()));
  EXPECT_TRUE(server->validateResourceConfig("vault", unknown, old).hasError());
  // The old client can still use the resource as long as it leaves the secret out.
  EXPECT_TRUE(server->validateResourceConfig("vault", config(std::nullopt, 1), old).empty());
  EXPECT_TRUE(server->validateResourceConfig("vault", config("s", 1), current).empty());
}

TEST_F(WriteOnlyTest, TheWireSchemaAndTheDocsMarkThem) {
  for (const auto& a : server->schemas().resources.at("vault").block.attributes)
    EXPECT_EQ(a.writeOnly, a.name == "secret_wo") << a.name;
  const std::string page = resourceDoc("p", "p_vault", vaultResource(vault), {});
  EXPECT_NE(page.find("* `secret_wo` - (Optional, String, Sensitive, Write-only) The secret"),
            std::string::npos)
      << page;
}

// One attribute for each forbidden combination, one nested in a block, and plain_wo as the valid
// case, which must bring no diagnostic.
TEST(WriteOnlySchemaTest, AttributesThatWouldBeStoredAreRefused) {
  Resource block;
  block.schema = {{"inner_wo", attr::string("").optional().writeOnly()}};
  Resource r;
  r.schema = {
      {"computed_wo", attr::string("").optional().computed().writeOnly()},
      {"default_wo", attr::string("").optional().defaultValue(Value::string("x")).writeOnly()},
      {"digest_wo", attr::string("").optional().stateFunc([](const Value&) { return ""; }).writeOnly()},
      {"replace_wo", attr::string("").optional().forceNew().writeOnly()},
      {"plain_wo", attr::string("").optional().writeOnly()},
      {"rule", attr::blockList("", block.schema).optional()},
  };
  ProviderDefinition def;
  // Stored as a copy, so r is still whole for schemaProblems below after def has been moved away.
  def.resources["bad"] = r;
  auto server = newProviderServer(std::move(def));
  std::vector<std::string> details;
  for (const auto& d : server->schemas().diagnostics) {
    EXPECT_EQ(d.severity, Diagnostic::Severity::Error);
    EXPECT_EQ(d.summary, "Invalid schema of bad");
    details.push_back(d.detail);
  }
  // The schema self-check finds them too (and the entries this sketch lacks).
  EXPECT_THAT(schemaProblems(r, false), ::testing::IsSupersetOf(details));
  // Compared as a whole and in order, so an extra message, such as one for plain_wo, fails the
  // test too. The nested attribute is named by its path, rule.inner_wo.
  EXPECT_EQ(details, (std::vector<std::string>{
                         "computed_wo: a write-only attribute cannot be computed",
                         "default_wo: a write-only attribute cannot have a default",
                         "digest_wo: a write-only attribute cannot have a state function",
                         "replace_wo: a write-only attribute cannot force a new resource",
                         "rule.inner_wo: a write-only attribute must be at the top level",
                     }));
}

}  // namespace
}  // namespace tf
