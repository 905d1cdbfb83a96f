/*
 * Runs the volume endpoints through create, attach, detach, resize, copy, lock and delete, and
 * checks both the status code and the body. A change that takes time answers 202 with the state
 * before it has finished, and settle() lets the state delay pass so that a later read shows the
 * final state. That is why reads come on both sides of settle(): the order of the calls is part of
 * what is tested. Refusals are 422 for bad or untimely requests and 409 for a locked volume.
 */
#include <gmock/gmock.h>

#include "tests/sim/compute_fixture.h"

namespace simtest {
namespace {

class VolumesTest : public SimTest {};

TEST_F(VolumesTest, AttachAndDetachFollowAfterTheStateDelay) {
  Answer created = post("volumes", Json{{"size", 10240}, {"filesystem_type", "xfs"}, {"name", "data"}});
  ASSERT_EQ(created.status, 202) << created.body.dump();
  const std::string id = created.body["id"];
  EXPECT_EQ(created.body["status"], "creating");
  EXPECT_EQ(created.body["source_type"], "raw");
  EXPECT_EQ(created.body["server"], nullptr);
  settle();
  ASSERT_EQ(get("volumes/" + id).body["status"], "detached");

  const std::string server = makeServer()["id"];
  Answer attached = post("volumes/" + id + "/attach", Json{{"server", server}, {"boot", false}});
  ASSERT_EQ(attached.status, 202) << attached.body.dump();
  // The link to the server is set at once while the status still lags behind, so an attached
  // server alone does not mean that the attach has finished.
  EXPECT_EQ(attached.body["status"], "detached");
  EXPECT_EQ(attached.body["server"]["id"], server);
  settle();
  EXPECT_EQ(get("volumes/" + id).body["status"], "attached");
  Json listed = get("servers/" + server).body["volumes"];
  // The new server already has a boot volume of its own, so the data volume makes two.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["boot"], true);  // the boot volume comes first
  EXPECT_EQ(listed[1]["id"], id);
  EXPECT_EQ(listed[1]["boot"], false);

  EXPECT_EQ(del("volumes/" + id).status, 422);  // attached volumes are detached first
  EXPECT_EQ(post("volumes/" + id + "/attach", Json{{"server", server}, {"boot", false}}).status, 422);

  ASSERT_EQ(post("volumes/" + id + "/detach").status, 202);
  // Detaching lags in the same way: the volume still reads as attached until the delay has passed.
  EXPECT_EQ(get("volumes/" + id).body["status"], "attached");
  settle();
  Json detached = get("volumes/" + id).body;
  EXPECT_EQ(detached["status"], "detached");
  EXPECT_EQ(detached["server"], nullptr);
  // Detaching again is harmless, so clients may always detach before they attach.
  EXPECT_EQ(post("volumes/" + id + "/detach").status, 202);
  EXPECT_EQ(del("volumes/" + id).status, 202);
}

TEST_F(VolumesTest, SecondBootVolumeAndUnknownServerAreRefused) {
  const std::string server = makeServer()["id"];
  const std::string id = make("volumes", Json{{"size", 1024}})["id"];
  // The server's own boot volume already holds that role. The next request asks for a plain
  // attach, which leaves the unknown server id as the reason to refuse.
  EXPECT_EQ(post("volumes/" + id + "/attach", Json{{"server", server}, {"boot", true}}).status, 422);
  EXPECT_EQ(post("volumes/" + id + "/attach", Json{{"server", "srv-nope0"}, {"boot", false}}).status, 422);
}

TEST_F(VolumesTest, ResizeGrowsButNeverShrinks) {
  const std::string id = make("volumes", Json{{"size", 10240}})["id"];
  struct Case {
    std::uint64_t from, to;
    int status;
    std::uint64_t sizeAfter;
  };
  // The cases run in order on one volume, so each starts from the size the last one left. After
  // the first grows it from 10240 to 20480, the last one still names 10240 as its start and is
  // refused, although 30720 would be larger.
  const Case cases[] = {
      {10240, 20480, 202, 20480},  // grow
      {20480, 20480, 202, 20480},  // same size
      {20480, 10240, 422, 20480},  // shrink
      {10240, 30720, 422, 20480},  // from is not the current size
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    Answer a = post("volumes/" + id + "/resize", Json{{"from", c.from}, {"to", c.to}});
    EXPECT_EQ(a.status, c.status) << a.body.dump();
    if (c.status == 422) {
      EXPECT_EQ(a.body["error_name"], "invalid_parameters");
    }
    // Read back after refusals as well, since a 422 must leave the size as it was.
    EXPECT_EQ(get("volumes/" + id).body["size"], c.sizeAfter);
  }
  EXPECT_EQ(post("volumes/" + id + "/resize", Json{{"to", 40960}}).status, 422);
}

TEST_F(VolumesTest, CreateFromImageOrVolumeAndValidation) {
  Json fromImage = make("volumes", Json{{"image", "img-3ikco"}});
  EXPECT_EQ(fromImage["source_type"], "image");
  EXPECT_EQ(fromImage["source"], "img-3ikco");
  EXPECT_EQ(fromImage["image"]["id"], "img-3ikco");
  // No size is given, so the copy has to take it from its source volume.
  Json copy = make("volumes", Json{{"volume", fromImage["id"]}});
  EXPECT_EQ(copy["source_type"], "volume");
  EXPECT_EQ(copy["size"], fromImage["size"]);

  // Among these are a label without a filesystem type, a label of 13 characters, a filesystem type
  // next to an image, and a serial of 21 characters.
  const Json invalid[] = {
      Json{{"filesystem_type", "XFS"}},
      Json{{"filesystem_label", "data"}},
      Json{{"filesystem_type", "ext4"}, {"filesystem_label", "thirteen-char"}},
      Json{{"image", "img-3ikco"}, {"filesystem_type", "xfs"}},
      Json{{"image", "img-3ikco"}, {"size", 1}},
      Json{{"serial", std::string(21, 'a')}},
      Json{{"size", "big"}},
  };
  for (const auto& body : invalid) {
    SCOPED_TRACE(body.dump());
    EXPECT_EQ(post("volumes", body).status, 422);
  }
}

TEST_F(VolumesTest, LockRefusesDelete) {
  const std::string id = make("volumes", Json{{"size", 1024}})["id"];
  ASSERT_EQ(put("volumes/" + id + "/lock_resource").status, 200);
  Answer refused = del("volumes/" + id);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body["error_name"], "resource_locked");
  put("volumes/" + id + "/unlock_resource");
  // Accepted only once the lock is gone. The record outlives the delete and can still be read,
  // with the status deleted.
  ASSERT_EQ(del("volumes/" + id).status, 202);
  settle();
  EXPECT_EQ(get("volumes/" + id).body["status"], "deleted");
}

}  // namespace
}  // namespace simtest
