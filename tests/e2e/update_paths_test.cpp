// Updates off the main paths through the real CLI: a change to an empty value takes effect,
// and a change the cloud cannot make in place is planned as a replacement.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fixture.h"
#include "harness.h"

namespace e2e {
namespace {

using nlohmann::json;

struct ServerSettings {
  std::string groups = "[kestrane_server_group.g.id]";
  std::string bootVolume = "a";
};

// The boot volumes ignore `server`: the server, not the volume resource, holds that attachment.
std::string serverConfig(const ServerSettings& s) {
  std::string out = "resource \"kestrane_server_group\" \"g\" {\n  name = \"g\"\n}\n";
  for (const char* v : {"a", "b"}) {
    out +=
        std::string("resource \"kestrane_volume\" \"") + v + "\" {\n  name = \"" + v +
        "\"\n  image = \"img-3ikco\"\n  size = 20480\n  lifecycle {\n    ignore_changes = [server]\n  }\n}\n";
  }
  return out +
         "resource \"kestrane_server\" \"s\" {\n  name = \"s\"\n  type = \"2gb.nbs\"\n  volume = "
         "kestrane_volume." +
         s.bootVolume + ".id\n  server_groups = " + s.groups + "\n}\n";
}

class UpdatePathsE2E : public SimTest {};

TEST_F(UpdatePathsE2E, ServerGroupsEmptiedAndBootVolumeSwapped) {
  ServerSettings s;
  ws_.writeConfig(serverConfig(s));
  auto created = ws_.apply();
  ASSERT_EQ(created.exitCode, 0) << created.all();
  const json show = showJSON(ws_);
  const std::string group = resourceValues(show, "kestrane_server_group.g").value("id", "");
  const std::string server = resourceValues(show, "kestrane_server.s").value("id", "");
  ASSERT_EQ(sim_->object("server_groups", group).value_or(json::object()).value("_servers", json::array()),
            json::array({server}));

  // An emptied set takes the server out of its group, and the next plan is empty.
  s.groups = "[]";
  ws_.writeConfig(serverConfig(s));
  auto emptied = ws_.apply();
  ASSERT_EQ(emptied.exitCode, 0) << emptied.all();
  EXPECT_EQ(
      sim_->object("server_groups", group).value_or(json::object()).value("_servers", json::array({"x"})),
      json::array());
  auto settled = ws_.plan();
  EXPECT_EQ(planOutcome(settled), PlanOutcome::NoChanges) << settled.all();

  // Another boot volume means another server: the plan says so instead of an update that does nothing.
  s.bootVolume = "b";
  ws_.writeConfig(serverConfig(s));
  auto swapped = ws_.plan();
  EXPECT_EQ(planOutcome(swapped), PlanOutcome::Changes) << swapped.all();
  EXPECT_NE(swapped.out.find("kestrane_server.s must be replaced"), std::string::npos) << swapped.all();
}

}  // namespace
}  // namespace e2e
