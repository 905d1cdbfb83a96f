// Servers and volumes through the real CLI: one create/update/import/destroy cycle with
// the steps grouped, since every create and delete waits at least ten seconds.
#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <nlohmann/json.hpp>

#include "fixture.h"

namespace e2e {
namespace {

struct Settings {
  std::string aName = "a", aImage = "img-3ikco", aType = "1gb.ssd";
  std::string bDisk = "30000", bLocked = "true";
  std::string vSize = "2048", vServer = "kestrane_server.a.id";
};

// Server a: Base64 user data, type by handle, zone by handle. Server b: plain user data,
// type by identifier, explicit boot disk size, lock. Volume v: a data volume.
std::string config(const Settings& s) {
  return "resource \"kestrane_server\" \"a\" {\n  name = \"" + s.aName + "\"\n  image = \"" + s.aImage +
         "\"\n  type = \"" + s.aType + "\"\n  zone = \"gb1-a\"\n  user_data = \"I2Nsb3VkLWNvbmZpZwo=\"\n}\n" +
         "resource \"kestrane_server\" \"b\" {\n  name = \"b\"\n  image = \"img-3ikco\"\n  type = "
         "\"typ-wusvn\"\n" +
         "  disk_size = " + s.bDisk + "\n  user_data = \"#cloud-config\\n\"\n  locked = " + s.bLocked +
         "\n}\n" + "resource \"kestrane_volume\" \"v\" {\n  name = \"v\"\n  size = " + s.vSize +
         "\n  server = " + s.vServer + "\n}\n";
}

class ServerVolumeE2E : public SimTest {
 protected:
  nlohmann::json attributes(const std::string& address) const {
    auto r = ws_.run({"show", "-json"});
    auto doc = nlohmann::json::parse(r.out, nullptr, false);
    if (doc.is_discarded()) return {};
    for (const auto& res : doc["values"]["root_module"].value("resources", nlohmann::json::array()))
      if (res.value("address", "") == address) return res["values"];
    return {};
  }

  void applyThenPlanIsEmpty(const Settings& s, const std::string& step) {
    ws_.writeConfig(config(s));
    auto apply = ws_.apply();
    ASSERT_EQ(apply.exitCode, 0) << step << "\n" << apply.all();
    auto plan = ws_.plan();
    EXPECT_EQ(plan.exitCode, 0) << step << "\n" << plan.all();
  }
};

TEST_F(ServerVolumeE2E, LifecycleUpdatesLocksImportAndDrift) {
  Settings s;
  // a's user data is Base64 already: the plan says it is sent as such.
  ws_.writeConfig(config(s));
  auto first = ws_.plan();
  EXPECT_NE(first.all().find("Warning: user_data will be taken as Base64"), std::string::npos) << first.all();
  applyThenPlanIsEmpty(s, "create");
  const auto a = attributes("kestrane_server.a");
  const auto b = attributes("kestrane_server.b");
  EXPECT_EQ(a["zone"], "gb1-a");
  EXPECT_EQ(a["type"], "1gb.ssd");
  EXPECT_EQ(b["type"], "typ-wusvn");
  EXPECT_EQ(b["locked"], true);
  EXPECT_EQ(b["disk_size"], 30000);
  EXPECT_EQ(attributes("kestrane_volume.v")["server"], a["id"]);

  // Rename, type resize, volume grow and move to the other server.
  s.aName = "a2";
  s.aType = "2gb.ssd";
  s.vSize = "4096";
  s.vServer = "kestrane_server.b.id";
  applyThenPlanIsEmpty(s, "update");
  EXPECT_EQ(attributes("kestrane_server.a")["type"], "2gb.ssd");
  EXPECT_EQ(attributes("kestrane_volume.v")["server"], b["id"]);

  auto locked = ws_.run({"destroy", "-auto-approve", "-target=kestrane_server.b"});
  EXPECT_NE(locked.exitCode, 0);
  EXPECT_NE(locked.all().find("is locked and cannot be deleted"), std::string::npos) << locked.all();
  EXPECT_NE(locked.all().find("Set `locked = false` and apply first; then destroy or replace it."),
            std::string::npos)
      << locked.all();

  // Unlock and grow b's boot disk, replace a on an image change, detach the volume.
  s.bLocked = "false";
  s.bDisk = "40000";
  s.aImage = "img-ub24n";
  s.vServer = "\"\"";
  applyThenPlanIsEmpty(s, "unlock, grow, replace, detach");
  EXPECT_NE(attributes("kestrane_server.a")["id"], a["id"]);
  EXPECT_EQ(attributes("kestrane_server.b")["disk_size"], 40000);
  EXPECT_EQ(attributes("kestrane_server.b")["locked"], false);
  const auto v = attributes("kestrane_volume.v");
  ASSERT_TRUE(v.contains("id")) << v.dump();
  EXPECT_EQ(v["server"], "");

  // Import by identifier, then an empty plan.
  const std::string bId = b["id"], volId = v["id"];
  ASSERT_EQ(ws_.run({"state", "rm", "kestrane_server.b", "kestrane_volume.v"}).exitCode, 0);
  for (const auto& [address, id] :
       {std::pair{"kestrane_server.b", bId}, std::pair{"kestrane_volume.v", volId}}) {
    auto imported = ws_.run({"import", "-input=false", address, id});
    ASSERT_EQ(imported.exitCode, 0) << imported.all();
  }
  auto plan = ws_.plan();
  EXPECT_EQ(plan.exitCode, 0) << plan.all();

  // Shrinking a boot disk or a volume is refused by the plan, with the apply's message.
  Settings shrunk = s;
  shrunk.bDisk = "20000";
  shrunk.vSize = "1024";
  ws_.writeConfig(config(shrunk));
  auto refused = ws_.plan();
  EXPECT_EQ(refused.exitCode, 1) << refused.all();
  for (const char* message : {"expected new disk size (20000) to be bigger than old disk size (40000)",
                              "expected new disk size (1024) to be bigger than old disk size (4096)"})
    EXPECT_NE(refused.all().find(message), std::string::npos) << message << "\n" << refused.all();
  ws_.writeConfig(config(s));

  // Deleted behind Terraform's back: planned anew.
  auto token = sim_->issueToken("cli-dw8vk");
  ASSERT_TRUE(token.has_value());
  httplib::Client c("127.0.0.1", sim_->port());
  auto res = c.Delete(("/1.0/volumes/" + volId).c_str(), {{"Authorization", "Bearer " + *token}});
  ASSERT_TRUE(res);
  ASSERT_LT(res->status, 300) << res->body;
  auto drift = ws_.plan();
  EXPECT_EQ(drift.exitCode, 2) << drift.all();
  EXPECT_NE(drift.all().find("kestrane_volume.v will be created"), std::string::npos) << drift.all();

  auto destroyed = ws_.destroy();
  EXPECT_EQ(destroyed.exitCode, 0) << destroyed.all();
  for (const auto& id : sim_->listIds("servers"))
    EXPECT_EQ(sim_->object("servers", id)->value("status", ""), "deleted") << id;
}

}  // namespace
}  // namespace e2e
