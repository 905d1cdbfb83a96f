/*
 * Exercises server groups over the simulator's HTTP API: creating, updating and deleting them, and
 * adding, removing and moving their servers. Membership is read from both ends, as a group's
 * servers and as a server's server_groups, because a change made on one side must show on the
 * other. The fixture starts a new simulator for each test, and servers from makeServer have
 * settled before they join a group.
 */
#include <gmock/gmock.h>

#include "tests/sim/compute_fixture.h"

namespace simtest {
namespace {

class ServerGroupsTest : public SimTest {
 protected:
  // Wraps each id in an object of its own: ids a and b give {"servers": [{"server": "a"},
  // {"server": "b"}]}. Starting from Json::array() keeps an empty list as [] instead of null.
  static Json members(std::initializer_list<std::string> ids) {
    Json list = Json::array();
    for (const auto& id : ids) list.push_back(Json{{"server", id}});
    return Json{{"servers", list}};
  }
  // Keeps order and duplicates, so comparing the result with a vector checks the order of members
  // too. Each element must have a string id.
  static std::vector<std::string> ids(const Json& objects) {
    std::vector<std::string> out;
    for (const auto& o : objects) out.push_back(o["id"]);
    return out;
  }
};

TEST_F(ServerGroupsTest, GroupWithServersRefusesDeletion) {
  Answer created = post("server_groups", Json{{"name", "web"}, {"description", "front"}});
  ASSERT_EQ(created.status, 201);
  const std::string group = created.body["id"];
  // The host name is built from the generated id, not from the name sent in the request.
  EXPECT_EQ(created.body["fqdn"], group + ".gb1.kestrane.cloud");
  const std::string a = makeServer()["id"], b = makeServer()["id"];

  Answer added = post("server_groups/" + group + "/add_servers", members({a, b}));
  ASSERT_EQ(added.status, 202) << added.body.dump();
  EXPECT_EQ(ids(added.body["servers"]), (std::vector<std::string>{a, b}));
  EXPECT_EQ(get("servers/" + a).body["server_groups"][0]["id"], group);

  Answer refused = del("server_groups/" + group);
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.body["error_name"], "server_group_not_empty");

  Answer removed = post("server_groups/" + group + "/remove_servers", members({a, b}));
  EXPECT_TRUE(removed.body["servers"].empty());
  // Once empty, the group goes at once: the next read answers 404 with no clock advance.
  EXPECT_EQ(del("server_groups/" + group).status, 200);
  EXPECT_EQ(get("server_groups/" + group).status, 404);
}

TEST_F(ServerGroupsTest, MoveServersToTheDestination) {
  const std::string from = make("server_groups", Json{{"name", "from"}})["id"];
  const std::string to = make("server_groups", Json{{"name", "to"}})["id"];
  const std::string a = makeServer()["id"], b = makeServer()["id"];
  post("server_groups/" + from + "/add_servers", members({a, b}));

  Json body = members({a});
  body["destination"] = to;
  Answer moved = post("server_groups/" + from + "/move_servers", body);
  ASSERT_EQ(moved.status, 202) << moved.body.dump();
  // The answer describes the source group, so b is what remains; the destination has to be read
  // separately.
  EXPECT_EQ(ids(moved.body["servers"]), (std::vector<std::string>{b}));
  EXPECT_EQ(ids(get("server_groups/" + to).body["servers"]), (std::vector<std::string>{a}));

  // Only members can move, and only to a group that exists.
  EXPECT_EQ(post("server_groups/" + from + "/move_servers", body).status, 422);
  // By now a is a member of the second group, so posting there leaves the unknown destination as
  // the one reason for 422.
  body["destination"] = "grp-nope0";
  EXPECT_EQ(post("server_groups/" + to + "/move_servers", body).status, 422);
}

TEST_F(ServerGroupsTest, MembershipFollowsServerLifecycle) {
  const std::string group = make("server_groups", Json{{"name", "g"}})["id"];
  EXPECT_EQ(post("server_groups/" + group + "/add_servers", members({"srv-nope0"})).status, 422);
  EXPECT_EQ(post("server_groups/" + group + "/add_servers", Json{{"servers", "srv-x"}}).status, 422);
  const std::string a = makeServer()["id"];
  post("server_groups/" + group + "/add_servers", members({a}));
  // The clock is not advanced after this, so the server must leave the group when the delete is
  // accepted, not when it finishes.
  ASSERT_EQ(del("servers/" + a).status, 202);
  EXPECT_TRUE(get("server_groups/" + group).body["servers"].empty());
  EXPECT_EQ(del("server_groups/" + group).status, 200);
}

// A server naming the group itself and servers added through the member actions share
// one member list: each way in changes only its own servers.
TEST_F(ServerGroupsTest, ServerGroupsAttributeAndMemberActionsShareOneGroup) {
  const std::string group = make("server_groups", Json{{"name", "shared"}})["id"];
  const std::string a = makeServer()["id"];
  // Here groups are a list of bare ids, unlike the member actions, which take objects with a
  // server key.
  ASSERT_EQ(put("servers/" + a, Json{{"server_groups", {group}}}).status, 200);
  const std::string b = makeServer()["id"], c = makeServer()["id"];

  Answer added = post("server_groups/" + group + "/add_servers", members({b, c}));
  ASSERT_EQ(added.status, 202) << added.body.dump();
  EXPECT_EQ(ids(added.body["servers"]), (std::vector<std::string>{a, b, c}));
  EXPECT_EQ(get("servers/" + b).body["server_groups"][0]["id"], group);

  // Re-sending the server's own list, or renaming it, leaves the other members alone.
  ASSERT_EQ(put("servers/" + a, Json{{"name", "again"}, {"server_groups", {group}}}).status, 200);
  EXPECT_EQ(ids(get("server_groups/" + group).body["servers"]), (std::vector<std::string>{a, b, c}));

  // Removal answers the group as it is afterwards; a server not in it is passed over.
  Answer removed = post("server_groups/" + group + "/remove_servers", members({b, b}));
  // Naming b twice still answers 202 and takes out b alone: a, b, c becomes a, c.
  ASSERT_EQ(removed.status, 202) << removed.body.dump();
  EXPECT_EQ(ids(removed.body["servers"]), (std::vector<std::string>{a, c}));

  // An empty list takes a out of its group, while c, which came in through add_servers, stays.
  ASSERT_EQ(put("servers/" + a, Json{{"server_groups", Json::array()}}).status, 200);
  EXPECT_EQ(ids(get("server_groups/" + group).body["servers"]), (std::vector<std::string>{c}));
}

TEST_F(ServerGroupsTest, UpdateChangesOnlyGivenKeys) {
  const std::string group = make("server_groups", Json{{"name", "n"}, {"description", "d"}})["id"];
  // An empty string counts as a given value and replaces d, while the omitted name stays n.
  Json updated = put("server_groups/" + group, Json{{"description", ""}}).body;
  EXPECT_EQ(updated["name"], "n");
  EXPECT_EQ(updated["description"], "");
  EXPECT_EQ(updated["firewall_policy"], nullptr);
}

}  // namespace
}  // namespace simtest
