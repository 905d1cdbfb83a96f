// Coffra containers through the real CLI, once against the simulator's object store and
// once against a real OpenStack Swift (the token still comes from the simulator).
#include <gtest/gtest.h>
#include <httplib.h>

#include "fixture.h"
#include "harness.h"
#include "tests/support/hcl.h"
#include "tests/support/throwaway_swift.h"

namespace e2e {
namespace {

// Runs one container lifecycle against either of two object stores, chosen by the test parameter.
// Terraform makes the changes, while the fixture's helpers send requests straight to the same
// store to see what really happened or to change things unseen. The steps share one container and
// one workspace, so their order matters: each configuration is an update of the last. A separate
// fixture checks, on the simulator alone, that bad settings are refused before any token is
// requested.
const char* kContainer = R"(
resource "kestrane_coffra_container" "box" {
  name            = "e2e-box"
  container_read  = ["acc-43ks4:cli-dw8vk", ".rlistings"]
  container_write = ["acc-43ks4:*"]
  metadata        = { ${metadata} }
  ${extra}
}
)";

// `metadata` is the inside of an HCL map, with commas between its pairs; `extra` is whole
// attribute lines and may be empty.
std::string container(const std::string& metadata, const std::string& extra) {
  return kx::testing::renderHCL(kContainer, {{"metadata", metadata}, {"extra", extra}});
}

enum class Store { Simulator, Swift };
// GoogleTest finds this overload by argument type and uses it to print the parameter by name.
void PrintTo(Store s, std::ostream* os) { *os << (s == Store::Swift ? "Swift" : "Simulator"); }

class ContainerE2E : public SimTest, public ::testing::WithParamInterface<Store> {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // swift_ stays null for the simulator, and store() relies on that to pick the address.
    if (GetParam() == Store::Swift) {
      KX_START_SWIFT(swift_);
      ws_.env["KESTRANE_COFFRA_URL"] = swift_->url();
    }
  }

  // The account's storage path on the store under test, and a client for it.
  std::string path(const std::string& name) const { return "/v1/acc-43ks4/" + name; }
  // The last character of the URL is dropped, taken to be its closing slash, because path() begins
  // with one.
  httplib::Client store() const {
    const std::string root = swift_ ? swift_->url() : sim_->storageURL();
    return httplib::Client(root.substr(0, root.size() - 1));
  }
  // Both stores are given a token from the simulator, a new one for each call.
  httplib::Headers auth() const { return {{"X-Auth-Token", *sim_->issueToken("cli-dw8vk")}}; }

  // The result is false when no response came at all, so tests check it before the status where
  // that matters.
  httplib::Result head(const std::string& name) const { return store().Head(path(name), auth()); }

  std::unique_ptr<kxtest::ThrowawaySwift> swift_;
};

TEST_P(ContainerE2E, LifecycleWithVersioningSyncImportAndDrift) {
  ws_.writeConfig(
      container(R"(colour = "blue sky", path = "a/b")", R"(versions_location = "e2e-box-versions")"));
  auto created = ws_.apply();
  ASSERT_EQ(created.exitCode, 0) << created.all();
  auto h = head("e2e-box");
  ASSERT_TRUE(h);
  ASSERT_EQ(h->status, 204);
  EXPECT_EQ(h->get_header_value("X-Versions-Location"), "e2e-box-versions");
  EXPECT_EQ(h->get_header_value("X-Container-Write"), "acc-43ks4:*");
  auto first = ws_.plan();
  EXPECT_EQ(first.exitCode, 0) << first.all();

  auto state = resourceValues(showJSON(ws_), "kestrane_coffra_container.box");
  EXPECT_EQ(state["metadata"], (nlohmann::json{{"colour", "blue sky"}, {"path", "a/b"}}));
  EXPECT_EQ(state["storage_policy"], "Policy-0");
  EXPECT_EQ(state["object_count"], 0);
  EXPECT_FALSE(state["created_at"].get<std::string>().empty());

  // One key added, one removed, versions switched to a history location.
  ws_.writeConfig(
      container(R"(colour = "blue sky", owner = "ops")", R"(history_location = "e2e-box-history")"));
  auto changed = ws_.apply();
  ASSERT_EQ(changed.exitCode, 0) << changed.all();
  h = head("e2e-box");
  // Swift keeps container metadata that an update does not mention, so the key disappears only if
  // the provider removes it explicitly.
  EXPECT_FALSE(h->has_header("X-Container-Meta-Path"));
  EXPECT_EQ(h->get_header_value("X-Container-Meta-Owner"), "ops");
  EXPECT_EQ(h->get_header_value("X-History-Location"), "e2e-box-history");
  // The old location must be cleared in the same apply, since the two settings exclude each other.
  EXPECT_FALSE(h->has_header("X-Versions-Location"));
  EXPECT_EQ(ws_.plan().exitCode, 0);

  // The history location cleared, then a sync target set and changed, with its key.
  ws_.writeConfig(container(R"(owner = "ops")", ""));
  ASSERT_EQ(ws_.apply().exitCode, 0);
  EXPECT_FALSE(head("e2e-box")->has_header("X-History-Location"));
  // The first pass sets the sync target and the second changes both target and key on the existing
  // container.
  for (const auto& [target, key] :
       {std::pair{"e2e-box-copy", "sync-key-one"}, {"e2e-box-copy2", "sync-key-two"}}) {
    ws_.writeConfig(
        container(R"(owner = "ops")", std::string("container_sync_to = \"//kestrane/coffra/acc-43ks4/") +
                                          target + "\"\n  container_sync_key = \"" + key + "\""));
    auto synced = ws_.apply();
    ASSERT_EQ(synced.exitCode, 0) << synced.all();
    EXPECT_EQ(synced.all().find(key), std::string::npos);
    EXPECT_EQ(head("e2e-box")->get_header_value("X-Container-Sync-To"),
              std::string("//kestrane/coffra/acc-43ks4/") + target);
  }
  EXPECT_EQ(ws_.plan().exitCode, 0);

  // Deleted behind Terraform's back: planned again, and made again.
  auto gone = store().Delete(path("e2e-box"), auth());
  ASSERT_TRUE(gone);
  ASSERT_EQ(gone->status, 204);
  // The refresh finds the container missing, so the plan exits with 2 for pending changes.
  auto drift = ws_.plan();
  EXPECT_EQ(drift.exitCode, 2) << drift.all();
  EXPECT_NE(drift.out.find("will be created"), std::string::npos) << drift.out;
  ASSERT_EQ(ws_.apply().exitCode, 0);

  // Imported by name into a fresh state (sync settings are not read back, so the
  // imported configuration has none).
  ws_.writeConfig(container(R"(owner = "ops")", ""));
  // Takes the sync settings off the original too, so that it matches the configuration used for
  // the import.
  ASSERT_EQ(ws_.apply().exitCode, 0);
  // A second workspace has its own state, so the import starts with nothing known about the
  // container.
  Workspace imported;
  pointAt(imported);
  // The import must reach the same store as ws_; in the Swift case the container exists only
  // there.
  imported.env["KESTRANE_COFFRA_URL"] = ws_.env["KESTRANE_COFFRA_URL"];
  imported.writeConfig(container(R"(owner = "ops")", ""));
  auto imp = imported.run({"import", "-no-color", "kestrane_coffra_container.box", "e2e-box"});
  ASSERT_EQ(imp.exitCode, 0) << imp.all();
  auto afterImport = imported.plan();
  EXPECT_EQ(afterImport.exitCode, 0) << afterImport.all();

  // An object in the container: the destroy is refused, saying why, until it is gone.
  auto put = store().Put(path("e2e-box/note.txt"), auth(), "x", "text/plain");
  ASSERT_TRUE(put);
  ASSERT_EQ(put->status, 201);
  auto refused = ws_.destroy();
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_NE(refused.all().find("container e2e-box is not empty (1 objects): delete its objects first"),
            std::string::npos)
      << refused.all();
  // With the object gone, the same destroy can succeed: the refused one left the container in the
  // state.
  ASSERT_EQ(store().Delete(path("e2e-box/note.txt"), auth())->status, 204);

  auto destroyed = ws_.destroy();
  ASSERT_EQ(destroyed.exitCode, 0) << destroyed.all();
  EXPECT_EQ(head("e2e-box")->status, 404);
}

// Has no parameter, so its test runs once and starts no Swift.
class ContainerValidationE2E : public SimTest {};

TEST_F(ContainerValidationE2E, RefusesBadKeysAndBothLocationsBeforeAnyRequest) {
  ws_.writeConfig(container(R"(Upper = "x", under_score = "y")",
                            R"(versions_location = "a"
  history_location = "b")"));
  auto r = ws_.plan();
  // Exit code 1 means the plan failed, unlike the 2 that stands for pending changes.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.all().find("Metadata key Upper is an invalid token"), std::string::npos) << r.all();
  EXPECT_NE(r.all().find("Metadata key under_score is an invalid token"), std::string::npos) << r.all();
  EXPECT_NE(r.all().find("conflicts with"), std::string::npos) << r.all();
  // No token was requested, so the refusal came before the provider had even authenticated.
  EXPECT_EQ(countRequests("POST", "/token/"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Stores, ContainerE2E, ::testing::Values(Store::Simulator, Store::Swift),
                         [](const auto& info) { return info.param == Store::Swift ? "Swift" : "Simulator"; });

}  // namespace
}  // namespace e2e
