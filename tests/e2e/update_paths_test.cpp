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

// Volume a boots the server; its `server` is left out, as the server holds that attachment.
std::string serverConfig(const ServerSettings& s) {
  std::string out = "resource \"kestrane_server_group\" \"g\" {\n  name = \"g\"\n}\n";
  for (const char* v : {"a", "b"}) {
    out += std::string("resource \"kestrane_volume\" \"") + v + "\" {\n  name = \"" + v +
           "\"\n  image = \"img-3ikco\"\n  size = 20480\n}\n";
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
  const std::string boot = resourceValues(show, "kestrane_volume.a").value("id", "");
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
  // The boot volume was not planned for a detach along the way.
  EXPECT_EQ(sim_->object("volumes", boot).value_or(json::object()).value("_server", ""), server);

  // Another boot volume means another server: the plan says so instead of an update that does nothing.
  s.bootVolume = "b";
  ws_.writeConfig(serverConfig(s));
  auto swapped = ws_.plan();
  EXPECT_EQ(planOutcome(swapped), PlanOutcome::Changes) << swapped.all();
  EXPECT_NE(swapped.out.find("kestrane_server.s must be replaced"), std::string::npos) << swapped.all();
}

// A cloud IP and a container made by Terraform, dropped from the state and imported again, and
// a load balancer configured with a deprecated attribute the cloud ignores.
std::string importedConfig(bool importBlocks, const std::string& bufferSize) {
  std::string out =
      "resource \"kestrane_cloudip\" \"c\" {\n  name = \"c\"\n  mode = \"nat\"\n}\n"
      "resource \"kestrane_coffra_container\" \"k\" {\n  name = \"k\"\n"
      "  container_sync_to = \"//kestrane/coffra/acc-43ks4/copy\"\n}\n"
      "resource \"kestrane_load_balancer\" \"l\" {\n  name = \"l\"\n  buffer_size = " +
      bufferSize +
      "\n  listener {\n    protocol = \"http\"\n    in = 80\n    out = 8080\n  }\n"
      "  healthcheck {\n    type = \"http\"\n    port = 8080\n  }\n}\n";
  if (importBlocks)
    out +=
        "import {\n  to = kestrane_cloudip.c\n  id = var.cip\n}\nimport {\n  to = "
        "kestrane_coffra_container.k\n  id = \"k\"\n}\nvariable \"cip\" {\n  type = string\n}\n";
  return out;
}

TEST_F(UpdatePathsE2E, ImportedObjectsAndIgnoredAttributesPlanNoChange) {
  ws_.writeConfig(importedConfig(false, "4096"));
  auto created = ws_.apply();
  ASSERT_EQ(created.exitCode, 0) << created.all();
  const std::string cip = resourceValues(showJSON(ws_), "kestrane_cloudip.c").value("id", "");
  auto dropped = ws_.run({"state", "rm", "kestrane_cloudip.c", "kestrane_coffra_container.k"});
  ASSERT_EQ(dropped.exitCode, 0) << dropped.all();

  // Imports that match their configuration, and a buffer size the cloud would not take.
  ws_.writeConfig(importedConfig(true, "8192"));
  auto plan = ws_.plan({"-var=cip=" + cip});
  EXPECT_NE(plan.out.find("Plan: 2 to import, 0 to add, 0 to change, 0 to destroy."), std::string::npos)
      << plan.all();
}

}  // namespace
}  // namespace e2e
