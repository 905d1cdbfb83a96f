/*
 * Drives the simulator's server endpoints from creation to disappearance, with locks, boot
 * volumes, invalid creates, updates and power actions on the way. Creating and deleting answer at
 * once with a transitional status, and the final one appears after settle advances the fake clock.
 * Tests that post directly can therefore act on a server still being created, while those using
 * make or makeServer begin with a settled one.
 */
#include <gmock/gmock.h>

#include <regex>

#include "tests/sim/compute_fixture.h"

namespace simtest {
namespace {

using ::testing::HasSubstr;

class ServersTest : public SimTest {};

TEST_F(ServersTest, CreateWaitDeleteCycle) {
  Answer created =
      post("servers",
           Json{{"image", "img-3ikco"}, {"server_type", "1gb.ssd"}, {"zone", "gb1-a"}, {"name", "web"}});
  ASSERT_EQ(created.status, 202) << created.body.dump();
  // Refers into created and is read until the end of the test, so later answers go into variables
  // of their own.
  const Json& s = created.body;
  const std::string id = s["id"];
  // regex_match must cover the whole string, so an id with more than five characters after the
  // prefix fails.
  EXPECT_TRUE(std::regex_match(id, std::regex("srv-[a-z0-9]{5}")));
  EXPECT_EQ(s["status"], "creating");
  EXPECT_EQ(s["image"]["id"], "img-3ikco");
  EXPECT_EQ(s["image"]["username"], "ubuntu");
  // The request named zone and type by handle; the answer resolves each to an object with its own
  // id.
  EXPECT_EQ(s["zone"]["id"], "zon-remk1");
  EXPECT_EQ(s["zone"]["handle"], "gb1-a");
  EXPECT_EQ(s["server_type"]["id"], "typ-zx45f");
  EXPECT_EQ(s["server_type"]["disk_size"], 25600);
  ASSERT_EQ(s["volumes"].size(), 1u);
  EXPECT_EQ(s["volumes"][0]["boot"], true);
  // The request gave no size, so the boot volume takes the type's disk_size, 25600.
  EXPECT_EQ(s["volumes"][0]["size"], 25600);
  ASSERT_EQ(s["interfaces"].size(), 1u);
  EXPECT_THAT(s["interfaces"][0]["ipv4_address"].get<std::string>(), testing::StartsWith("10."));
  EXPECT_FALSE(s.contains("_account"));

  // Reading does not move the state on: the server stays in creating until settle advances the
  // clock by kStateDelay, 20 ms.
  EXPECT_EQ(get("servers/" + id).body["status"], "creating");
  settle();
  EXPECT_EQ(get("servers/" + id).body["status"], "active");
  const std::string bootVolume = s["volumes"][0]["id"];
  EXPECT_EQ(get("volumes/" + bootVolume).body["status"], "attached");

  Answer deleted = del("servers/" + id);
  ASSERT_EQ(deleted.status, 202);
  EXPECT_EQ(deleted.body["status"], "deleting");
  settle();
  // A finished delete leaves the server and its boot volume readable as deleted, while the
  // interface already answers 404.
  EXPECT_EQ(get("servers/" + id).body["status"], "deleted");
  EXPECT_EQ(get("volumes/" + bootVolume).body["status"], "deleted");
  EXPECT_EQ(get("interfaces/" + s["interfaces"][0]["id"].get<std::string>()).status, 404);
  // Deleted servers stay readable only for a time; a further 61 s on the fake clock is past it,
  // and costs no real waiting.
  settle(61s);
  Answer gone = get("servers/" + id);
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body["error_name"], "not_found");
}

TEST_F(ServersTest, DeleteWhileCreatingEndsDeleted) {
  // Posting directly instead of through make keeps the clock still, so the delete arrives while
  // the server is creating. After one settle it must be deleted; the pending change to active must
  // not win.
  Json s = post("servers", Json{{"image", "img-3ikco"}, {"server_type", "typ-zx45f"}}).body;
  ASSERT_EQ(del("servers/" + s["id"].get<std::string>()).status, 202);
  settle();
  EXPECT_EQ(get("servers/" + s["id"].get<std::string>()).body["status"], "deleted");
}

TEST_F(ServersTest, LockRefusesDelete) {
  const std::string id = makeServer()["id"];
  ASSERT_EQ(put("servers/" + id + "/lock_resource").body["locked"], true);
  Answer refused = del("servers/" + id);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body["error_name"], "resource_locked");
  // The refused delete must not have started anything: the status is still active, not deleting.
  EXPECT_EQ(get("servers/" + id).body["status"], "active");
  ASSERT_EQ(put("servers/" + id + "/unlock_resource").body["locked"], false);
  EXPECT_EQ(del("servers/" + id).status, 202);
}

TEST_F(ServersTest, BootDiskSizeOnlyForNetworkStorageTypes) {
  Json s = make("servers",
                Json{{"server_type", "2gb.nbs"}, {"volumes", {{{"image", "img-3ikco"}, {"size", 30720}}}}});
  ASSERT_EQ(s["volumes"].size(), 1u);
  EXPECT_EQ(s["volumes"][0]["size"], 30720);
  // The image was given only on the volume, yet it is reported as the server's image too.
  EXPECT_EQ(s["image"]["id"], "img-3ikco");

  // The same volume size of 30720 that 2gb.nbs accepted is refused for 1gb.ssd.
  Answer fixed = post(
      "servers", Json{{"server_type", "1gb.ssd"}, {"volumes", {{{"image", "img-3ikco"}, {"size", 30720}}}}});
  EXPECT_EQ(fixed.status, 422);
}

TEST_F(ServersTest, BootsFromAnExistingVolume) {
  Json v = make("volumes", Json{{"image", "img-3ikco"}, {"size", 10240}});
  const std::string volumeId = v["id"];
  // The volume is named by id with no image beside it, so the server must attach that very volume
  // as its boot disk instead of making a new one.
  Json s = make("servers", Json{{"server_type", "2gb.nbs"}, {"volumes", {{{"volume", volumeId}}}}});
  ASSERT_EQ(s["volumes"].size(), 1u);
  EXPECT_EQ(s["volumes"][0]["id"], volumeId);
  EXPECT_EQ(s["volumes"][0]["boot"], true);
  // The attachment has to be visible from the volume's side as well.
  EXPECT_EQ(get("volumes/" + volumeId).body["server"]["id"], s["id"]);
}

TEST_F(ServersTest, RefusesInvalidCreates) {
  // One refused create: name labels a failure, and message is a fragment looked for in the dumped
  // errors, so the check does not depend on how errors is structured.
  struct Case {
    const char* name;
    Json body;
    const char* message;
  };
  const Case cases[] = {
      {"no type", Json{{"image", "img-3ikco"}}, "server_type is required"},
      {"unknown type", Json{{"image", "img-3ikco"}, {"server_type", "huge"}}, "server type huge not found"},
      {"unknown zone", Json{{"image", "img-3ikco"}, {"server_type", "1gb.ssd"}, {"zone", "gb9-z"}},
       "zone gb9-z"},
      {"no boot source", Json{{"server_type", "1gb.ssd"}}, "exactly one of image and a boot volume"},
      {"failed image", Json{{"image", "img-fa1ld"}, {"server_type", "1gb.ssd"}}, "image img-fa1ld is failed"},
      {"user data not Base64",
       Json{{"image", "img-3ikco"}, {"server_type", "1gb.ssd"}, {"user_data", "#!/bin/sh"}}, "Base64"},
      {"unknown group",
       Json{{"image", "img-3ikco"}, {"server_type", "1gb.ssd"}, {"server_groups", {"grp-nope0"}}},
       "server group grp-nope0 not found"},
  };
  for (const auto& c : cases) {
    // The cases share the same expectations, so the trace is what tells which body failed.
    SCOPED_TRACE(c.name);
    Answer a = post("servers", c.body);
    EXPECT_EQ(a.status, 422);
    EXPECT_EQ(a.body["error_name"], "invalid_parameters");
    EXPECT_THAT(a.body["errors"].dump(), HasSubstr(c.message));
  }
  // A refused create must leave no server behind, and this simulator has had no successful one.
  EXPECT_TRUE(get("servers").body.empty());
}

TEST_F(ServersTest, UserDataAndGroupsAreKeptAndReplaced) {
  Json group = make("server_groups", Json{{"name", "a"}});
  Json s = make("servers", Json{{"image", "img-3ikco"},
                                {"server_type", "1gb.ssd"},
                                {"user_data", "I2Nsb3VkLWNvbmZpZw=="},
                                {"server_groups", {group["id"]}}});
  const std::string id = s["id"];
  // User data comes back exactly as sent, still encoded.
  EXPECT_EQ(s["user_data"], "I2Nsb3VkLWNvbmZpZw==");
  ASSERT_EQ(s["server_groups"].size(), 1u);
  EXPECT_EQ(s["server_groups"][0]["id"], group["id"]);

  // The empty list and the empty string are values to store, not keys to skip: both replace what
  // the create had set.
  Answer updated =
      put("servers/" + id, Json{{"name", "renamed"}, {"server_groups", Json::array()}, {"user_data", ""}});
  ASSERT_EQ(updated.status, 200) << updated.body.dump();
  EXPECT_EQ(updated.body["name"], "renamed");
  EXPECT_EQ(updated.body["user_data"], "");
  EXPECT_TRUE(updated.body["server_groups"].empty());
}

TEST_F(ServersTest, PowerActionsResizeAndConsole) {
  const std::string id = makeServer()["id"];
  // Stop and start answer with the final status directly, so no settle is needed between them.
  EXPECT_EQ(post("servers/" + id + "/stop").body["status"], "inactive");
  EXPECT_EQ(post("servers/" + id + "/start").body["status"], "active");
  Answer resized = post("servers/" + id + "/resize", Json{{"new_type", "typ-8fych"}});
  ASSERT_EQ(resized.status, 202);
  EXPECT_EQ(resized.body["server_type"]["handle"], "2gb.ssd");
  // The boot volume grows with the type, from the 25600 of 1gb.ssd to 51200.
  EXPECT_EQ(resized.body["volumes"][0]["size"], 51200);
  EXPECT_EQ(post("servers/" + id + "/resize", Json{{"new_type", "512mb.ssd"}}).status, 422);
  Answer console = post("servers/" + id + "/activate_console");
  EXPECT_TRUE(console.body["console_token"].is_string());
  EXPECT_TRUE(console.body["console_token_expires"].is_string());
}

TEST_F(ServersTest, ActionsOnACreatingServerAreRefused) {
  // No settle follows, so the server is still creating when the stop arrives.
  Json s = post("servers", Json{{"image", "img-3ikco"}, {"server_type", "1gb.ssd"}}).body;
  EXPECT_EQ(post("servers/" + s["id"].get<std::string>() + "/stop").status, 422);
  // An id that does not exist is reported as not_found, apart from the 422 for a server in the
  // wrong state.
  EXPECT_EQ(post("servers/srv-nope0/stop").body["error_name"], "not_found");
}

}  // namespace
}  // namespace simtest
