#include "kestrane/storage/coffra_container.h"

#include <gtest/gtest.h>

#include <mutex>

#include "../log_capture.h"
#include "../resource_state.h"
#include "../sim_fixture.h"
#include "api/client.h"
#include "net/swift.h"
#include "net/transport.h"

namespace kestrane {
namespace {

using testing::Data;
using testing::str;
using testing::strMap;

tf::Value strSet(std::vector<std::string> items) {
  std::vector<tf::Value> v;
  for (auto& s : items) v.push_back(tf::Value::string(s));
  return tf::Value::set(tf::Type::string(), std::move(v));
}

// Forwards to a real transport and keeps every request as it was sent.
class Recording final : public net::HttpClient {
 public:
  // The request is stored before it is forwarded, so one that fails in transport is recorded too.
  // The method is const, hence the mutable members.
  kx::Result<net::HttpResponse> send(const kx::Context& ctx, const net::HttpRequest& req) const override {
    {
      // Held only while appending, not during the network call, so concurrent sends do not wait
      // for each other's replies.
      std::lock_guard lock(mu_);
      sent_.push_back(req);
    }
    return inner_->send(ctx, req);
  }
  // Returns a copy made under the lock, so a caller can walk it while more requests are recorded.
  std::vector<net::HttpRequest> sent() const {
    std::lock_guard lock(mu_);
    return sent_;
  }
  void clear() const {
    std::lock_guard lock(mu_);
    sent_.clear();
  }

 private:
  std::shared_ptr<const net::HttpClient> inner_ = net::newTransport();
  mutable std::mutex mu_;
  mutable std::vector<net::HttpRequest> sent_;
};

class ContainerTest : public testing::SimFixture {
 protected:
  void SetUp() override {
    // Must run first: it starts the simulator and fills client, which the lines below copy from.
    SimFixture::SetUp();
    // The configured clients, with the object store reached through the recorder.
    auto recorded = std::make_shared<CompositeClient>(*client);
    const net::SwiftClient& swift = *client->CoffraClient;
    // The last argument is the token renewal callback. None is given, so these tests run on the
    // one token extracted here.
    recorded->CoffraClient = std::make_shared<net::SwiftClient>(
        recording, swift.endpoint(), *client->APIClient->extractTokenID(ctx), nullptr);
    // Only meta is replaced. client keeps the unrecorded store client, for changes a test makes
    // behind the resource's back.
    meta = recorded;
  }

  // The one request of `method` sent since the last clear.
  net::HttpRequest only(const std::string& method) const {
    std::vector<net::HttpRequest> matching;
    for (const auto& r : recording->sent())
      if (r.method == method) matching.push_back(r);
    // ASSERT cannot be used in a function that returns a value. The failure is recorded, and an
    // empty request is returned when nothing matched, so the caller's header checks run without
    // indexing an empty vector.
    EXPECT_EQ(matching.size(), 1u) << method;
    return matching.empty() ? net::HttpRequest{} : matching[0];
  }

  // Creates as for a new object, with a null prior state. The data is dropped afterwards and only
  // the container in the simulator remains, so tests write out their own prior state. A failing
  // ASSERT leaves this helper only; the calling test carries on.
  void create(std::map<std::string, tf::Value> config) {
    Data d(resource, {}, config, true);
    auto diags = resource.create(ctx, *d, meta);
    ASSERT_FALSE(diags.hasError()) << diags[0].summary;
  }

  tf::Resource resource = resourceKestraneContainer();
  std::shared_ptr<Recording> recording = std::make_shared<Recording>();
};

TEST_F(ContainerTest, MetadataKeysAreHTTPTokensWithoutUpperCaseOrUnderscore) {
  const tf::Attribute& metadata = resource.schema.at("metadata");
  ASSERT_TRUE(metadata.validate);
  struct Case {
    std::string key;
    bool valid;
  };
  // The refused keys each break the rule differently: an upper-case letter, an underscore, a
  // space, the DEL control byte, non-ASCII bytes and a colon, which HTTP does not allow in a
  // token. An empty key passes.
  for (const auto& [key, valid] : std::vector<Case>{{"web-index-2", true},
                                                    {"a!#$%&'*+-.^|~`z", true},
                                                    {"", true},
                                                    {"Upper", false},
                                                    {"under_score", false},
                                                    {"sp ace", false},
                                                    {"del\x7f", false},
                                                    {"caf\xc3\xa9", false},
                                                    {"colon:", false}}) {
    SCOPED_TRACE(key);
    auto r = metadata.validate(strMap({{key, "v"}}), "metadata");
    EXPECT_EQ(r.errors.empty(), valid);
  }
  // Every bad key is reported, each on its own.
  auto r = metadata.validate(strMap({{"Upper", "v"}, {"under_score", "v"}, {"fine", "v"}}), "metadata");
  // The messages are expected in sorted key order: "Upper" precedes "under_score" because
  // upper-case letters come first in ASCII.
  EXPECT_EQ(
      r.errors,
      (std::vector<std::string>{
          "Metadata key Upper is an invalid token. Should be all lower case, with no underscores",
          "Metadata key under_score is an invalid token. Should be all lower case, with no underscores"}));
  // A value that is not a map gives one type error in place of errors about keys.
  EXPECT_EQ(metadata.validate(str("x"), "metadata").errors,
            (std::vector<std::string>{"expected type of metadata to be a Map"}));
}

TEST_F(ContainerTest, CreateSendsEveryHeaderAndReadsTheContainerBack) {
  testing::LogCapture log;
  create({{"name", str("web")},
          {"container_read", strSet({".r:*", ".rlistings"})},
          {"container_write", strSet({"acc-43ks4:*"})},
          {"container_sync_to", str("//kestrane/coffra/acc-43ks4/web-copy")},
          {"container_sync_key", str("sync-secret-1")},
          {"versions_location", str("web-versions")},
          {"metadata", strMap({{"path", "a b/c;d,e?f%g"}, {"kept", "Az09-_.~$&+:=@"}})}});

  auto put = only("PUT");
  EXPECT_TRUE(put.url.ends_with("/v1/acc-43ks4/web"));
  // The elements of the set are joined with a bare comma, without a space.
  EXPECT_EQ(put.headers.get("X-Container-Read"), ".r:*,.rlistings");
  EXPECT_EQ(put.headers.get("X-Container-Write"), "acc-43ks4:*");
  EXPECT_EQ(put.headers.get("X-Container-Sync-To"), "//kestrane/coffra/acc-43ks4/web-copy");
  EXPECT_EQ(put.headers.get("X-Container-Sync-Key"), "sync-secret-1");
  EXPECT_EQ(put.headers.get("X-Versions-Location"), "web-versions");
  // An attribute missing from the configuration sends no header at all, rather than an empty one.
  EXPECT_FALSE(put.headers.has("X-History-Location"));
  // Values are percent-encoded: the space becomes %20, "/" %2F, ";" %3B, "," %2C, "?" %3F and "%"
  // itself %25.
  EXPECT_EQ(put.headers.get("X-Container-Meta-path"), "a%20b%2Fc%3Bd%2Ce%3Ff%25g");
  // The counterpart: these characters must go out unescaped, so encoding too much fails as well.
  EXPECT_EQ(put.headers.get("X-Container-Meta-kept"), "Az09-_.~$&+:=@");

  // The read that follows decodes the values again and takes the figures.
  Data d(resource, {}, {{"name", str("web")}}, true);
  // Read looks the container up by its identifier, which data built as new does not have yet.
  d->setId("web");
  ASSERT_FALSE(resource.read(ctx, *d, meta).hasError());
  EXPECT_EQ(d->getStringMap("metadata"),
            (std::map<std::string, std::string>{{"path", "a b/c;d,e?f%g"}, {"kept", "Az09-_.~$&+:=@"}}));
  EXPECT_EQ(d->getStringList("container_read"), (std::vector<std::string>{".r:*", ".rlistings"}));
  EXPECT_EQ(d->getString("storage_policy"), "Policy-0");
  EXPECT_EQ(d->getInt("object_count"), 0);
  EXPECT_TRUE(d->getString("created_at").ends_with("Z")) << d->getString("created_at");

  // The sync key is a secret, so no captured line of the create or the read may contain it.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("sync-secret-1"), std::string::npos) << line;
  EXPECT_TRUE(log.has("[DEBUG] Create path is: web"));
}

TEST_F(ContainerTest, ReadSplitsListsDropsEmptyEntriesAndCountsUsage) {
  create({{"name", str("data")}});
  ASSERT_TRUE(sim->putStorageObject("acc-43ks4", "data", "a.txt", "hello"));
  // An answer holding empty entries, as another client may have written.
  net::Headers h;
  h.set("X-Container-Read", "a,,b");
  ASSERT_TRUE(client->CoffraClient->updateContainer(ctx, "data", h).has_value());

  Data d(resource, {{"id", str("data")}}, {{"id", str("data")}}, false);
  ASSERT_FALSE(resource.read(ctx, *d, meta).hasError());
  // Splitting "a,,b" at the commas gives "a", an empty piece and "b"; the empty piece is dropped.
  EXPECT_EQ(d->getStringList("container_read"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(d->getInt("object_count"), 1);
  // The length of "hello", the one object stored above.
  EXPECT_EQ(d->getInt("bytes_used"), 5);
  // The data was built with an identifier alone, so the name can only come from the read.
  EXPECT_EQ(d->getString("name"), "data");
}

TEST_F(ContainerTest, UpdateSendsRemovalsAndEveryRemainingKey) {
  create({{"name", str("box")},
          {"metadata", strMap({{"a", "1"}, {"b", "2"}, {"c", "3"}})},
          {"versions_location", str("box-v")},
          {"container_read", strSet({"x"})}});
  // Forgets the requests of the create, so only() counts those of the update.
  recording->clear();
  // The planned values drop key b, versions_location and container_read, change c and keep a. Each
  // of these differences has its own check below.
  Data d(resource,
         {{"id", str("box")},
          {"name", str("box")},
          {"metadata", strMap({{"a", "1"}, {"b", "2"}, {"c", "3"}})},
          {"versions_location", str("box-v")},
          {"container_read", strSet({"x"})}},
         {{"id", str("box")}, {"name", str("box")}, {"metadata", strMap({{"a", "1"}, {"c", "new value"}})}},
         false);
  ASSERT_FALSE(resource.update(ctx, *d, meta).hasError());

  auto post = only("POST");
  // Key b is in the prior map but not in the planned one. Leaving it out of the request would keep
  // it in the store, so its removal is sent explicitly.
  EXPECT_EQ(post.headers.get("X-Remove-Container-Meta-b"), "remove");
  // The unchanged key is sent again together with the changed one.
  EXPECT_EQ(post.headers.get("X-Container-Meta-a"), "1");
  EXPECT_EQ(post.headers.get("X-Container-Meta-c"), "new%20value");
  // A cleared location goes out as a removal header, and the header that sets it must then be
  // absent.
  EXPECT_EQ(post.headers.get("X-Remove-Versions-Location"), "yup");
  EXPECT_FALSE(post.headers.has("X-Versions-Location"));
  // A cleared list is sent empty; untouched sync settings are not sent at all.
  ASSERT_TRUE(post.headers.has("X-Container-Read"));
  // The check above tells a header sent empty from one not sent, which the value alone might not.
  EXPECT_EQ(post.headers.get("X-Container-Read"), "");
  EXPECT_FALSE(post.headers.has("X-Container-Write"));
  EXPECT_FALSE(post.headers.has("X-Container-Sync-Key"));

  // After the update the data holds the decoded text, "new value" and not "new%20value".
  EXPECT_EQ(d->getStringMap("metadata"),
            (std::map<std::string, std::string>{{"a", "1"}, {"c", "new value"}}));
  EXPECT_EQ(d->getString("versions_location"), "");
}

// Only the metadata changes here, yet the unchanged location goes out again with its value and
// without a removal header.
TEST_F(ContainerTest, ASetLocationIsSentOnEveryUpdate) {
  create({{"name", str("h")}, {"history_location", str("h-old")}});
  recording->clear();
  Data d(resource, {{"id", str("h")}, {"name", str("h")}, {"history_location", str("h-old")}},
         {{"id", str("h")},
          {"name", str("h")},
          {"history_location", str("h-old")},
          {"metadata", strMap({{"k", "v"}})}},
         false);
  ASSERT_FALSE(resource.update(ctx, *d, meta).hasError());
  auto post = only("POST");
  EXPECT_EQ(post.headers.get("X-History-Location"), "h-old");
  EXPECT_FALSE(post.headers.has("X-Remove-History-Location"));
  EXPECT_FALSE(post.headers.has("X-Remove-Container-Meta-k"));
}

TEST_F(ContainerTest, ReadForgetsAVanishedContainerAndKeepsOneOnOtherErrors) {
  create({{"name", str("gone")}});
  ASSERT_TRUE(client->CoffraClient->deleteContainer(ctx, "gone").has_value());
  Data d(resource, {{"id", str("gone")}}, {{"id", str("gone")}}, false);
  // Stricter than the absence of errors: not even a warning may be returned. The cleared
  // identifier is how Terraform learns that the object is gone.
  EXPECT_TRUE(resource.read(ctx, *d, meta).empty());
  EXPECT_EQ(d->id(), "");

  create({{"name", str("flaky")}});
  // Added after the create and limited to HEAD on this one path, so the read below is what meets
  // it.
  sim->addFault({.method = "HEAD", .pathPattern = "/v1/acc-43ks4/flaky", .status = 500, .body = "{}"});
  Data kept(resource, {{"id", str("flaky")}}, {{"id", str("flaky")}}, false);
  auto diags = resource.read(ctx, *kept, meta);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_TRUE(diags[0].summary.starts_with("container flaky: Expected HTTP response code 2xx"))
      << diags[0].summary;
  // Were the identifier cleared on a passing server error, Terraform would plan to create a
  // container that still exists.
  EXPECT_EQ(kept->id(), "flaky");
}

// The store answered the create but does not have the container (an answer from elsewhere,
// a store that lost it): an error, never a create with no result.
TEST_F(ContainerTest, ACreatedContainerTheStoreDoesNotFindIsAnError) {
  sim->addFault({.method = "HEAD", .pathPattern = "/v1/acc-43ks4/lost", .status = 404, .body = "{}"});
  Data d(resource, {}, {{"name", str("lost")}}, true);
  auto diags = resource.create(ctx, *d, meta);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "container lost was created, but the object store does not find it");
}

TEST_F(ContainerTest, DeleteDoesNotForgiveAMissingContainer) {
  create({{"name", str("once")}});
  Data d(resource, {{"id", str("once")}}, {{"id", str("once")}}, false);
  EXPECT_FALSE(resource.remove(ctx, *d, meta).hasError());
  // The first delete removed the container, so this one gets a not-found answer. Read takes that
  // as a normal outcome; delete reports it.
  auto again = resource.remove(ctx, *d, meta);
  ASSERT_TRUE(again.hasError());
  EXPECT_TRUE(again[0].summary.starts_with("Resource not found: DELETE")) << again[0].summary;
}

TEST_F(ContainerTest, DeletingAContainerWithObjectsSaysSo) {
  create({{"name", str("full")}});
  for (const char* object : {"a.txt", "b.txt"})
    ASSERT_TRUE(sim->putStorageObject("acc-43ks4", "full", object, "x"));
  Data d(resource, {{"id", str("full")}}, {{"id", str("full")}}, false);
  auto refused = resource.remove(ctx, *d, meta);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].summary, "container full is not empty (2 objects): delete its objects first");
  EXPECT_EQ(refused[0].detail, "");
}

TEST_F(ContainerTest, AValueThatDoesNotDecodeLeavesTheMapAndTheRestIsWritten) {
  create({{"name", str("odd")}});
  // Written by another client: a value that is no valid percent-encoding.
  auto stored = sim->object("containers", "acc-43ks4/odd");
  // The stored record is edited directly, because the resource would encode the value and turn the
  // bare "%" into "%25".
  ASSERT_TRUE(stored.has_value());
  (*stored)["meta"]["bad"] = "100%";
  (*stored)["headers"]["x-container-read"] = "r1";
  ASSERT_TRUE(sim->putObject("containers", *stored).has_value());

  // The data starts out with an entry the store does not have, so a map left alone can be told
  // from one emptied or partly filled.
  Data d(resource, {{"id", str("odd")}, {"metadata", strMap({{"old", "kept"}})}},
         {{"id", str("odd")}, {"metadata", strMap({{"old", "kept"}})}}, false);
  auto diags = resource.read(ctx, *d, meta);
  ASSERT_EQ(diags.size(), 1u);
  // In "100%" no hex digits follow the percent sign, so the escape quoted in the message is "%"
  // alone.
  EXPECT_EQ(diags[0].summary, "invalid URL escape \"%\"");
  EXPECT_EQ(d->getStringMap("metadata"), (std::map<std::string, std::string>{{"old", "kept"}}));
  // The metadata error does not end the read: the other attributes are still written.
  EXPECT_EQ(d->getStringList("container_read"), (std::vector<std::string>{"r1"}));
}

}  // namespace
}  // namespace kestrane

namespace kestrane {
namespace {

// The sync key a create or update sends, from the plain key or its write-only twin.
struct SyncKeyCase {
  const char* name;
  testing::State prior;  // empty: a create
  testing::State config;
  std::optional<std::string> sent;  // nothing: the header is left out
};

class ContainerSyncKeyTest : public ContainerTest, public ::testing::WithParamInterface<SyncKeyCase> {};

TEST_P(ContainerSyncKeyTest, SendsTheKeyOfTheAttributeInUse) {
  const SyncKeyCase& c = GetParam();
  const testing::State base{{"id", str("sync")}, {"name", str("sync")}};
  auto merged = [&](testing::State m) {
    m.insert(base.begin(), base.end());
    return m;
  };
  const bool isCreate = c.prior.empty();
  if (!isCreate) create(merged(c.prior));
  recording->clear();
  Data d(resource, isCreate ? testing::State{} : merged(c.prior), merged(c.config), isCreate);
  auto diags = isCreate ? resource.create(ctx, *d, meta) : resource.update(ctx, *d, meta);
  ASSERT_FALSE(diags.hasError()) << diags[0].summary;
  auto sent = only(isCreate ? "PUT" : "POST");
  if (c.sent)
    EXPECT_EQ(sent.headers.get("X-Container-Sync-Key"), *c.sent);
  else
    EXPECT_FALSE(sent.headers.has("X-Container-Sync-Key"));
}

const tf::Value one = tf::Value::number(1), two = tf::Value::number(2);

INSTANTIATE_TEST_SUITE_P(
    Twins, ContainerSyncKeyTest,
    ::testing::Values(
        SyncKeyCase{"create_with_twin", {}, {{"container_sync_key_wo", str("wo-1")}}, "wo-1"},
        SyncKeyCase{"create_with_plain", {}, {{"container_sync_key", str("plain-1")}}, "plain-1"},
        SyncKeyCase{"version_bump_sends_twin",
                    {{"container_sync_key_wo_version", one}},
                    {{"container_sync_key_wo", str("wo-2")}, {"container_sync_key_wo_version", two}},
                    "wo-2"},
        SyncKeyCase{"same_version_sends_nothing",
                    {{"container_sync_key_wo_version", one}, {"metadata", strMap({{"a", "1"}})}},
                    {{"container_sync_key_wo", str("wo-3")}, {"container_sync_key_wo_version", one}},
                    std::nullopt},
        SyncKeyCase{"plain_to_twin",
                    {{"container_sync_key", str("plain-2")}},
                    {{"container_sync_key_wo", str("wo-4")}, {"container_sync_key_wo_version", one}},
                    "wo-4"},
        SyncKeyCase{"twin_to_plain",
                    {{"container_sync_key_wo_version", one}},
                    {{"container_sync_key", str("plain-3")}},
                    "plain-3"},
        SyncKeyCase{"plain_removed_is_sent_empty", {{"container_sync_key", str("plain-4")}}, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrane
