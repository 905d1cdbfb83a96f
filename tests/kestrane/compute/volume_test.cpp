/*
 * Runs the volume resource's create, read, update, remove, plan and validation against a simulated
 * API, checking both the requests it sends and the state it leaves. Tests that need an existing
 * volume get one from created(), which hands back its state and empties the request log. They then
 * build a Data from that state and a copy changed by with(), run one operation and compare calls()
 * or bodies() with what is expected. The log accumulates, so a test that counts requests must
 * clear it between operations. The validator test at the end reads the schema alone and needs no
 * simulator.
 */
#include "kestrane/compute/volume.h"

#include <gtest/gtest.h>

#include "api/client.h"
#include "api/servers.h"
#include "tests/kestrane/log_capture.h"
#include "tests/kestrane/provider_server_support.h"
#include "tests/kestrane/volume_test_support.h"

namespace kestrane {
namespace {

using nlohmann::json;
using testing::boolean;
using testing::Data;
using testing::integer;
using testing::str;

class VolumeTest : public testing::WaitingSimFixture {
 protected:
  tf::Resource resource = resourceKestraneVolume();

  // A failed creation is recorded with EXPECT, so the caller carries on with an empty ID. The
  // tests below use an empty server to mean no server, so later failures in the same test may only
  // follow from this one.
  std::string newServer() {
    auto s = api::createServer(*client->APIClient, ctx, {.Image = "img-3ikco", .ServerType = "typ-zx45f"});
    EXPECT_TRUE(s.has_value());
    return s ? s->ID : "";
  }

  // A detached volume made through the resource, as its state holds it.
  std::map<std::string, tf::Value> created(std::map<std::string, tf::Value> config) {
    // A create starts from an empty prior state with the last argument true. Operations on an
    // existing volume pass its stored state and false.
    Data d(resource, {}, config, true);
    auto diags = resource.create(ctx, *d, meta);
    // The streamed text is evaluated only when the check fails, so diags[0] is not touched on an
    // empty list.
    EXPECT_FALSE(diags.hasError()) << diags[0].summary;
    // Starting from the configuration keeps arguments missing from the key list below, such as
    // filesystem_type. The listed keys are then overwritten with what create left in the resource
    // data, so values the configuration omitted are filled in too.
    std::map<std::string, tf::Value> state = config;
    for (const char* k : {"name", "size", "server", "locked", "serial", "image", "source"})
      state[k] = d->get(k);
    state["id"] = str(d->id());
    // Without this the creation's own requests would show up in the exact call lists that the
    // tests compare after their update or delete.
    sim->clearRequests();
    return state;
  }

  // The map is taken by value, so the caller's state stays as it was and can still serve as the
  // prior state. It also lets calls be nested to change two attributes at once.
  static std::map<std::string, tf::Value> with(std::map<std::string, tf::Value> m, const std::string& k,
                                               tf::Value v) {
    m[k] = std::move(v);
    return m;
  }
};

TEST_F(VolumeTest, CreateBodiesWaitAndLockState) {
  struct Case {
    std::map<std::string, tf::Value> config;
    json body;
    std::string sourceType, image;
  };
  // Neither expected body has a locked key, although both configurations set it, because the lock
  // travels in a request of its own. The second case gives no size, and the body must not invent
  // one.
  const std::vector<Case> cases = {
      {{{"name", str("data")},
        {"size", integer(4096)},
        {"filesystem_type", str("xfs")},
        {"filesystem_label", str("logs")},
        {"locked", boolean(false)}},
       json{{"name", "data"}, {"filesystem_label", "logs"}, {"filesystem_type", "xfs"}, {"size", 4096}},
       "raw",
       ""},
      {{{"image", str("img-3ikco")}, {"encrypted", boolean(true)}, {"locked", boolean(true)}},
       json{{"image", "img-3ikco"}, {"encrypted", true}},
       "image",
       "img-3ikco"},
  };
  for (const auto& c : cases) {
    // Both cases share one simulator, so without clearing, the second would find two POSTs instead
    // of one.
    sim->clearRequests();
    Data d(resource, {}, c.config, true);
    auto diags = resource.create(ctx, *d, meta);
    ASSERT_FALSE(diags.hasError()) << diags[0].summary;
    const std::string id = d->id();
    auto posts = bodies("POST", "/1.0/volumes");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0], c.body);
    // A missing key counts as unlocked. The contains check comes first because at() throws when
    // the key is absent.
    const bool locked = c.config.contains("locked") && c.config.at("locked").asBool();
    // The lock request has to be the last one, and it is sent for false as well: the first case
    // ends in /unlock_resource, the second in /lock_resource.
    EXPECT_EQ(calls().back(), "PUT /1.0/volumes/" + id + (locked ? "/lock_resource" : "/unlock_resource"));
    EXPECT_EQ(d->getString("status"), "detached");
    EXPECT_EQ(d->getBool("locked"), locked);
    EXPECT_EQ(d->getString("source_type"), c.sourceType);
    EXPECT_EQ(d->getString("image"), c.image);
    EXPECT_EQ(d->getString("server"), "");
  }
}

TEST_F(VolumeTest, CreateRefusesASourceVolumeRatherThanDroppingIt) {
  sim->clearRequests();
  // The source goes straight to create, so the refusal must come from create itself and not just
  // from the schema validator tested at the end.
  Data d(resource, {}, {{"size", integer(2048)}, {"source", str("vol-abcde")}}, true);
  auto diags = resource.create(ctx, *d, meta);
  ASSERT_TRUE(diags.hasError());
  EXPECT_NE(diags[0].summary.find("the cloud cannot create a volume from another volume"), std::string::npos)
      << diags[0].summary;
  // The refusal has to come before the POST, or a volume without the requested content would be
  // left behind.
  EXPECT_TRUE(bodies("POST", "/1.0/volumes").empty());
}

TEST_F(VolumeTest, CreateWithServerAttachesAsDataVolumeThenLocks) {
  const std::string server = newServer();
  sim->clearRequests();
  Data d(resource, {}, {{"size", integer(2048)}, {"server", str(server)}, {"locked", boolean(true)}}, true);
  auto diags = resource.create(ctx, *d, meta);
  ASSERT_FALSE(diags.hasError()) << diags[0].summary;
  const std::string id = d->id();
  auto attach = bodies("POST", "/1.0/volumes/" + id + "/attach");
  ASSERT_EQ(attach.size(), 1u);
  // boot is sent explicitly as false, which makes this a data volume.
  EXPECT_EQ(attach[0], (json{{"server", server}, {"boot", false}}));
  // With the lock as the last call, the attach must have gone out before it.
  EXPECT_EQ(calls().back(), "PUT /1.0/volumes/" + id + "/lock_resource");
  EXPECT_EQ(d->getString("server"), server);
  EXPECT_EQ(d->getString("status"), "attached");
}

TEST_F(VolumeTest, FailedAttachIsReportedAndTheVolumeStaysLockedInState) {
  // The pattern matches any volume ID because the real one is not known until create has run. The
  // volume itself is still created; only the attach step is answered with 422.
  sim->addFault({.method = "POST",
                 .pathPattern = "/1.0/volumes/.*/attach",
                 .status = 422,
                 .body = R"({"error_name":"invalid","errors":["server is gone"]})"});
  Data d(resource, {}, {{"server", str("srv-zzzzz")}, {"locked", boolean(true)}}, true);
  auto diags = resource.create(ctx, *d, meta);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "invalid");
  // The ID must survive the failed attach, otherwise the volume that now exists would no longer be
  // tracked.
  EXPECT_FALSE(d->id().empty());
  EXPECT_TRUE(d->getBool("locked"));
  // The requested server must not be stored, since the attach did not happen.
  EXPECT_EQ(d->getString("server"), "");
}

TEST_F(VolumeTest, ResizeGrowsInPlaceAndRefusesShrinkWithoutRequest) {
  auto state = created({{"size", integer(100)}});
  const std::string id = state["id"].asString();

  Data grow(resource, state, with(state, "size", integer(200)), false);
  ASSERT_FALSE(resource.update(ctx, *grow, meta).hasError());
  // The body carries both sizes: from is the prior state's 100 and to is the planned 200.
  EXPECT_EQ(bodies("POST", "/1.0/volumes/" + id + "/resize"),
            (std::vector{json{{"from", 100}, {"to", 200}}}));
  EXPECT_EQ(grow->getInt("size"), 200);

  sim->clearRequests();
  // The state map still says 100 after the growth, as only the resource data was updated. Raising
  // it to 200 here makes the next step a real shrink from 200 to 100.
  auto big = with(state, "size", integer(200));
  Data shrink(resource, big, with(big, "size", integer(100)), false);
  auto diags = resource.update(ctx, *shrink, meta);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "expected new disk size (100) to be bigger than old disk size (200)");
  EXPECT_TRUE(bodies("POST", "/1.0/volumes/" + id + "/resize").empty());
  // The update request still goes out.
  EXPECT_EQ(bodies("PUT", "/1.0/volumes/" + id).size(), 1u);
}

TEST_F(VolumeTest, PlanRefusesAShrinkUnlessTheVolumeIsReplaced) {
  const auto prior = created({{"size", integer(4096)}});
  testing::ServedProvider provider(meta);
  struct Case {
    std::map<std::string, tf::Value> config;
    bool refused;
  };
  // Growing to 8192, keeping 4096 and leaving size out all pass, while 1024 is below the prior
  // 4096 and is refused. The last case also asks for 1024, but setting encrypted replaces the
  // volume, so the size belongs to a new one and there is nothing to shrink.
  for (const Case& c : std::vector<Case>{{{{"size", integer(8192)}}, false},
                                         {{{"size", integer(4096)}}, false},
                                         {{}, false},
                                         {{{"size", integer(1024)}}, true},
                                         {{{"size", integer(1024)}, {"encrypted", boolean(true)}}, false}}) {
    tf::PlanResult r = provider.plan("kestrane_volume", prior, c.config);
    ASSERT_EQ(r.diagnostics.size(), c.refused ? 1u : 0u) << tf::Value::object(c.config).debugString();
    if (!c.refused) continue;
    EXPECT_EQ(r.diagnostics[0].summary,
              "expected new disk size (1024) to be bigger than old disk size (4096)");
    // The error must point at the size attribute, so that it is shown against the argument that
    // caused it.
    EXPECT_EQ(r.diagnostics[0].path, tf::AttributePath{tf::PathStep::attribute("size")});
  }
}

TEST_F(VolumeTest, ServerChangesDetachFirstThenAttach) {
  const std::string first = newServer(), second = newServer();
  auto state = created({{"name", str("v")}});
  const std::string id = state["id"].asString();
  const std::string detach = "POST /1.0/volumes/" + id + "/detach";
  const std::string attach = "POST /1.0/volumes/" + id + "/attach";
  // Keeps only the detach, attach and volume PUT calls in the order they were sent, so any other
  // request in the log cannot upset the comparison.
  auto sequence = [&] {
    std::vector<std::string> out;
    for (auto& c : calls())
      if (c == detach || c == attach || c == "PUT /1.0/volumes/" + id) out.push_back(c);
    return out;
  };

  struct Step {
    std::string server;
    std::vector<std::string> expected;
  };
  const std::string put = "PUT /1.0/volumes/" + id;
  // The first step expects a detach although the volume is on no server yet, so the detach does
  // not depend on the prior server. An empty server gives a detach with no attach after it.
  for (const Step& step : std::vector<Step>{
           {first, {detach, attach, put}}, {second, {detach, attach, put}}, {"", {detach, put}}}) {
    Data d(resource, state, with(state, "server", str(step.server)), false);
    auto diags = resource.update(ctx, *d, meta);
    ASSERT_FALSE(diags.hasError()) << diags[0].summary;
    EXPECT_EQ(sequence(), step.expected) << step.server;
    EXPECT_EQ(d->getString("server"), step.server);
    EXPECT_EQ(status("volumes", id), step.server.empty() ? "detached" : "attached");
    // Carries the result into the next step, so the second step really moves from the first server
    // to the second and the third starts from an attached volume.
    state["server"] = str(step.server);
    sim->clearRequests();
  }
}

TEST_F(VolumeTest, LockChangeLocksAfterUpdate) {
  auto state = created({{"name", str("v")}, {"locked", boolean(false)}});
  const std::string id = state["id"].asString();
  Data d(resource, state, with(with(state, "locked", boolean(true)), "name", str("w")), false);
  ASSERT_FALSE(resource.update(ctx, *d, meta).hasError());
  // This compares the whole log, so any extra request fails the test. The lock must follow the PUT
  // that renames the volume.
  EXPECT_EQ(calls(), (std::vector<std::string>{"PUT /1.0/volumes/" + id,
                                               "PUT /1.0/volumes/" + id + "/lock_resource"}));
  // Only the changed name is in the body; locked is left to the separate lock request.
  EXPECT_EQ(bodies("PUT", "/1.0/volumes/" + id), (std::vector{json{{"name", "w"}}}));
  EXPECT_TRUE(d->getBool("locked"));
}

TEST_F(VolumeTest, DeleteDetachesAndDeletesEvenWhenDetachFails) {
  testing::LogCapture log;
  auto state = created({{"name", str("v")}});
  const std::string id = state["id"].asString();
  // The volume was never attached, yet delete still tries to detach it, and that request now fails
  // with 500.
  sim->addFault({.method = "POST",
                 .pathPattern = "/1.0/volumes/.*/detach",
                 .status = 500,
                 .body = R"({"error_name":"internal","errors":["boom"]})"});
  Data d(resource, state, state, false);
  EXPECT_FALSE(resource.remove(ctx, *d, meta).hasError());
  // The DELETE must follow the failed detach, whose error is only logged and not returned.
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"POST /1.0/volumes/" + id + "/detach", "DELETE /1.0/volumes/" + id}));
  bool logged = false;
  for (auto& l : log.lines()) logged |= l.starts_with("[INFO] Detach on delete issue: ");
  EXPECT_TRUE(logged);
}

TEST_F(VolumeTest, ReadDropsUnavailableVolumesAndFailsOn404WhileNew) {
  auto state = created({{"name", str("v")}});
  const std::string id = state["id"].asString();
  // Each pass overwrites the simulator's copy with an unusable status and reads again from the
  // same stored state. The read must clear the ID without a diagnostic, which is how a resource is
  // dropped from state.
  for (const char* gone : {"deleting", "failed"}) {
    auto stored = *sim->object("volumes", id);
    stored["status"] = gone;
    ASSERT_TRUE(sim->putObject("volumes", stored).has_value());
    Data d(resource, state, state, false);
    EXPECT_TRUE(resource.read(ctx, *d, meta).empty());
    EXPECT_EQ(d->id(), "") << gone;
  }
  // No volume with this ID was made, so the read meets a 404. For a resource marked as new that
  // must be an error and the ID must stay, instead of the quiet drop seen above.
  Data fresh(resource, {}, {{"id", str("vol-nonee")}}, true);
  fresh->setId("vol-nonee");
  auto diags = resource.read(ctx, *fresh, meta);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(fresh->id(), "vol-nonee");
}

TEST(VolumeSchemaTest, Validators) {
  const tf::Resource r = resourceKestraneVolume();
  struct Case {
    std::string key, value;
    bool ok;
  };
  // Several values sit on a limit: a label of 12 characters passes and one of 13 fails, while a.b
  // fails for its dot despite being short. A serial does accept dots but not 21 characters. The
  // empty server must pass because it is the value that detaches a volume, and srv-abc fails with
  // three characters after the prefix where srv-abcde has five.
  for (const Case& c : std::vector<Case>{{"filesystem_type", "xfs", true},
                                         {"filesystem_type", "XFS", false},
                                         {"filesystem_label", "twelve_chars", true},
                                         {"filesystem_label", "thirteen_char", false},
                                         {"filesystem_label", "a.b", false},
                                         {"serial", "a.b+c-d_1", true},
                                         {"serial", std::string(21, 's'), false},
                                         {"server", "", true},
                                         {"server", "srv-abcde", true},
                                         {"server", "srv-abc", false},
                                         {"source", "vol-abcde", false},
                                         {"source", "", true},
                                         {"image", "vol-abcde", false}}) {
    auto result = r.schema.at(c.key).validate(tf::Value::string(c.value), c.key);
    EXPECT_EQ(result.errors.empty(), c.ok) << c.key << "=" << c.value;
  }
  // A label given without a filesystem type is refused through this schema rule, not by the
  // label's own validator.
  EXPECT_EQ(r.schema.at("filesystem_label").requiredWith, std::vector<std::string>{"filesystem_type"});
  auto label = r.schema.at("filesystem_label").validate(tf::Value::string("a.b"), "filesystem_label");
  ASSERT_EQ(label.errors.size(), 1u);
  EXPECT_EQ(label.errors[0], "invalid value for filesystem_label (must be a valid filesystem label)");
  auto source = r.schema.at("source").validate(tf::Value::string("vol-abcde"), "source");
  ASSERT_EQ(source.errors.size(), 1u);
  EXPECT_NE(source.errors[0].find("the cloud cannot create a volume from another volume"), std::string::npos)
      << source.errors[0];
}

}  // namespace
}  // namespace kestrane
