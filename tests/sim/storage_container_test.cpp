/*
 * Drives the storage API over HTTP and checks containers from creation to deletion, along with
 * access and storage policy. The fixture fetches one client token, and its helpers add that token
 * to the headers of body-less requests, so a test passes only the headers it is about. Tests that
 * need another token, or none, call http_ directly. Some steps look into the simulator through
 * sim_, to compare stored state with what the headers say or to add an object without a request.
 */
#include "core_fixture.h"

namespace simcore {
namespace {

class StorageTest : public CoreTest {
 protected:
  void SetUp() override {
    // Overriding SetUp replaces the base version, so it has to be called here by hand.
    CoreTest::SetUp();
    token_ = clientToken();
  }
  httplib::Headers auth(httplib::Headers extra = {}) {
    // Headers is a multimap: emplace adds the token beside whatever the caller passed and replaces
    // nothing, which is why tests with a different token bypass this helper.
    extra.emplace("X-Auth-Token", token_);
    return extra;
  }
  httplib::Result put(const std::string& path, httplib::Headers h = {}) {
    return http_->Put(path, auth(std::move(h)), "", "text/plain");
  }
  httplib::Result post(const std::string& path, httplib::Headers h) {
    return http_->Post(path, auth(std::move(h)), "", "text/plain");
  }
  httplib::Result head(const std::string& path) { return http_->Head(path, auth()); }

  const std::string base_ = "/v1/acc-43ks4/";
  std::string token_;
};

TEST_F(StorageTest, ContainerRoundTrip) {
  auto made = put(base_ + "web", {{"X-Container-Read", ".r:*,.rlistings"},
                                  {"X-Container-Write", "acc-43ks4:cli-dw8vk"},
                                  {"X-Versions-Location", "web-versions"},
                                  {"X-Container-Sync-To", "//kestrane/coffra/acc-x/web"},
                                  {"X-Container-Sync-Key", "sync-secret"},
                                  {"X-Container-Meta-Colour", "blue%20sky"},
                                  {"X-Container-Meta-Owner", "ops"}});
  // A Result is false when no response arrived, so this must hold before made is dereferenced.
  ASSERT_TRUE(made);
  EXPECT_EQ(made->status, 201);
  EXPECT_TRUE(made->get_header_value("X-Trans-Id").starts_with("tx"));
  // Repeating the PUT on an existing container answers 202 instead of 201, and sending no headers
  // clears nothing: the HEAD below still finds the values from the first request.
  EXPECT_EQ(put(base_ + "web")->status, 202);

  auto h = head(base_ + "web");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->status, 204);
  EXPECT_EQ(h->get_header_value("X-Container-Read"), ".r:*,.rlistings");
  EXPECT_EQ(h->get_header_value("X-Container-Write"), "acc-43ks4:cli-dw8vk");
  EXPECT_EQ(h->get_header_value("X-Versions-Location"), "web-versions");
  // The test client decodes header values; the stored value keeps the client's escaping.
  EXPECT_EQ(h->get_header_value("X-Container-Meta-Colour"), "blue sky");
  EXPECT_EQ(sim_->object("containers", "acc-43ks4/web")->at("meta").value("colour", ""), "blue%20sky");
  EXPECT_EQ(h->get_header_value("X-Container-Object-Count"), "0");
  EXPECT_EQ(h->get_header_value("X-Container-Bytes-Used"), "0");
  // No policy was asked for at creation, so this is the default.
  EXPECT_EQ(h->get_header_value("X-Storage-Policy"), "Policy-0");
  EXPECT_NE(h->get_header_value("X-Timestamp").find('.'), std::string::npos);
  EXPECT_FALSE(h->get_header_value("X-Trans-Id").empty());

  // Removal headers and a switch from versions to history.
  auto changed = post(base_ + "web", {{"X-Remove-Container-Meta-Owner", "remove"},
                                      {"X-Remove-Container-Read", "yup"},
                                      {"X-History-Location", "web-history"},
                                      {"X-Remove-Container-Sync-To", "yup"}});
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, 204);
  // Colour was not named in the POST and survives it. X-Versions-Location disappears without a
  // removal header of its own, because setting the history location takes its place.
  h = head(base_ + "web");
  EXPECT_FALSE(h->has_header("X-Container-Meta-Owner"));
  EXPECT_EQ(h->get_header_value("X-Container-Meta-Colour"), "blue sky");
  EXPECT_FALSE(h->has_header("X-Container-Read"));
  EXPECT_FALSE(h->has_header("X-Versions-Location"));
  EXPECT_FALSE(h->has_header("X-Container-Sync-To"));
  EXPECT_EQ(h->get_header_value("X-History-Location"), "web-history");

  EXPECT_EQ(post(base_ + "web", {{"X-Remove-History-Location", "yup"}})->status, 204);
  EXPECT_FALSE(head(base_ + "web")->has_header("X-History-Location"));

  // The two locations exclude each other, so a request that sets both is refused rather than one
  // of them winning.
  auto both = post(base_ + "web", {{"X-Versions-Location", "a"}, {"X-History-Location", "b"}});
  EXPECT_EQ(both->status, 400);
}

TEST_F(StorageTest, NonEmptyContainerCannotBeDeleted) {
  ASSERT_EQ(put(base_ + "data")->status, 201);
  ASSERT_TRUE(sim_->putStorageObject("acc-43ks4", "data", "a.txt", "hello"));
  // The slash belongs to the object's name: dir/b.txt is one object, and dir adds nothing to the
  // count.
  auto obj = http_->Put(base_ + "data/dir/b.txt", auth(), "world!", "text/plain");
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->status, 201);

  auto h = head(base_ + "data");
  EXPECT_EQ(h->get_header_value("X-Container-Object-Count"), "2");
  // "hello" is 5 bytes and "world!" is 6, so the objects from both routes add up to 11.
  EXPECT_EQ(h->get_header_value("X-Container-Bytes-Used"), "11");

  // The same DELETE gives 409 while objects remain, 204 once both are gone, and 404 when the
  // container no longer exists.
  EXPECT_EQ(http_->Delete(base_ + "data", auth())->status, 409);
  EXPECT_EQ(http_->Delete(base_ + "data/a.txt", auth())->status, 204);
  EXPECT_EQ(http_->Delete(base_ + "data/dir/b.txt", auth())->status, 204);
  EXPECT_EQ(http_->Delete(base_ + "data", auth())->status, 204);
  EXPECT_EQ(head(base_ + "data")->status, 404);
  EXPECT_EQ(http_->Delete(base_ + "data", auth())->status, 404);
  // Unlike PUT, a POST does not create a missing container.
  EXPECT_EQ(post(base_ + "data", {{"X-Container-Meta-A", "b"}})->status, 404);
}

TEST_F(StorageTest, TokensAreChecked) {
  // Missing and unknown tokens both give 401; 403 is kept for a token that is valid but has no
  // access to the account.
  EXPECT_EQ(http_->Put(base_ + "c", httplib::Headers{}, "", "text/plain")->status, 401);
  EXPECT_EQ(http_->Put(base_ + "c", {{"X-Auth-Token", "forged"}}, "", "text/plain")->status, 401);
  // A valid token reaches only the accounts of its principal.
  EXPECT_EQ(put("/v1/acc-suspd/c")->status, 403);

  // The account that refused the client's token accepts the user's, so the 403 above came from the
  // principal and not from the account's own state.
  std::string user = userLogin().value("access_token", "");
  auto r = http_->Put("/v1/acc-suspd/c", {{"X-Auth-Token", user}}, "", "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 201);
}

TEST_F(StorageTest, StoragePolicyIsFixedAtCreation) {
  ASSERT_EQ(put(base_ + "rr", {{"X-Storage-Policy", "Reduced-Redundancy"}})->status, 201);
  EXPECT_EQ(head(base_ + "rr")->get_header_value("X-Storage-Policy"), "Reduced-Redundancy");
  // Naming a different policy for an existing container is a conflict, whereas an unknown policy
  // name is a bad request even for a new one.
  EXPECT_EQ(put(base_ + "rr", {{"X-Storage-Policy", "Policy-0"}})->status, 409);
  EXPECT_EQ(put(base_ + "bad", {{"X-Storage-Policy", "Gold"}})->status, 400);
}

}  // namespace
}  // namespace simcore
