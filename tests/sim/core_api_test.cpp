/*
 * Exercises the core JSON API over real HTTP: who may see which account, the life of config maps,
 * API clients and images, the seeded catalogues, and the errors for bad requests. ApiTest fetches
 * one client token per test and sends it with the requests of its helpers, while single tests use
 * http_ directly when they need other credentials or methods. State that changes with time is
 * moved by the fake clock and not by waiting. The last test stands apart, with a simulator of its
 * own that serves HTTPS.
 */
#include <gmock/gmock.h>

#include <fstream>
#include <set>

#include "core_fixture.h"

namespace simcore {
namespace {

class ApiTest : public CoreTest {
 protected:
  void SetUp() override {
    // Must run first, because it starts the simulator and creates the client through which
    // clientToken() asks for the token.
    CoreTest::SetUp();
    token_ = clientToken();
  }
  httplib::Result get(const std::string& path) { return http_->Get(path, bearer(token_)); }
  httplib::Result send(const std::string& method, const std::string& path, const Json& body) {
    auto h = bearer(token_);
    // PUT is the only method told apart; whatever else is passed goes out as a POST.
    if (method == "PUT") return http_->Put(path, h, body.dump(), "application/json");
    return http_->Post(path, h, body.dump(), "application/json");
  }
  std::string token_;
};

TEST_F(ApiTest, BearerTokenIsRequired) {
  // No header, an unknown token, and correct client credentials in Basic form. The last shows that
  // credentials must first be exchanged for a token at /token/ before the API accepts them.
  for (const httplib::Headers& headers :
       {httplib::Headers{}, httplib::Headers{{"Authorization", "Bearer nope"}},
        httplib::Headers{{"Authorization", basic("cli-dw8vk", "simsecretsimsecret")}}}) {
    auto r = http_->Get("/1.0/accounts", headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);
    Json body = parse(r->body);
    EXPECT_EQ(body.value("error", ""), "invalid_token");
    EXPECT_FALSE(body.value("error_description", "").empty());
  }
}

TEST_F(ApiTest, ApiClientSeesOnlyItsAccount) {
  auto list = get("/1.0/accounts");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->status, 200);
  Json accounts = parse(list->body);
  ASSERT_EQ(accounts.size(), 1u);
  const Json& a = accounts[0];
  EXPECT_EQ(a["id"], "acc-43ks4");
  EXPECT_EQ(a["status"], "active");
  EXPECT_EQ(a["resource_type"], "account");
  EXPECT_EQ(a["url"], sim_->apiURL() + "1.0/accounts/acc-43ks4");
  ASSERT_EQ(a["clients"].size(), 1u);
  EXPECT_EQ(a["clients"][0]["id"], "cli-dw8vk");
  EXPECT_EQ(a["zones"].size(), 2u);
  EXPECT_EQ(a["owner"]["email_address"], "user@example.com");
  // Internal keys and secrets never leave the simulator.
  EXPECT_EQ(list->body.find("\"_"), std::string::npos);
  EXPECT_EQ(list->body.find("simsecretsimsecret"), std::string::npos);

  // An account that exists but belongs to someone else answers 403, while an unknown one answers
  // 404.
  auto other = get("/1.0/accounts/acc-suspd");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 403);
  auto missing = get("/1.0/accounts/acc-zzzzz");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(parse(missing->body).value("error_name", ""), "not_found");
  EXPECT_TRUE(parse(missing->body)["errors"].is_array());
}

TEST_F(ApiTest, UserTokenHonoursTheAccountQuery) {
  std::string user = userLogin().value("access_token", "");
  ASSERT_FALSE(user.empty());
  struct Case {
    std::string query;
    int status;
    std::string account;  // of a config map created there
  };
  // Without the query the map lands in acc-43ks4. An unknown account in the query gives 403,
  // unlike the 404 for an unknown account in the path.
  for (const Case& tc : {Case{"", 201, "acc-43ks4"}, Case{"?account_id=acc-suspd", 201, "acc-suspd"},
                         Case{"?account_id=acc-zzzzz", 403, ""}}) {
    SCOPED_TRACE(tc.query);
    auto r = http_->Post("/1.0/config_maps" + tc.query, bearer(user), R"({"name":"x"})", "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, tc.status);
    if (tc.status != 201) continue;
    // Looked up in the simulator's store, because keys with a leading underscore such as _account
    // are left out of API answers.
    auto stored = sim_->object("config_maps", parse(r->body).value("id", ""));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value("_account", ""), tc.account);
  }
  // An API client ignores the query and stays on its own account.
  auto r = http_->Get("/1.0/accounts/acc-43ks4?account_id=acc-suspd", bearer(token_));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST_F(ApiTest, ConfigMapLifecycleAndValidation) {
  auto bad = send("POST", "/1.0/config_maps", Json{{"name", 5}, {"data", "text"}});
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 422);
  Json err = parse(bad->body);
  EXPECT_EQ(err.value("error_name", ""), "invalid_parameters");
  // Both faulty fields are reported in one answer: the name is a number and the data is a text.
  EXPECT_EQ(err["errors"].size(), 2u);

  auto made = send("POST", "/1.0/config_maps",
                   Json{{"name", "cfg"}, {"data", {{"a", {1, 2}}, {"b", {{"c", true}}}}}});
  ASSERT_TRUE(made);
  ASSERT_EQ(made->status, 201);
  Json m = parse(made->body);
  std::string id = m.value("id", "");
  // The prefix takes four characters and the random part five, which makes nine.
  EXPECT_TRUE(id.starts_with("cfg-") && id.size() == 9) << id;
  EXPECT_EQ(m["data"]["b"]["c"], true);

  auto renamed = send("PUT", "/1.0/config_maps/" + id, Json{{"name", "renamed"}});
  ASSERT_TRUE(renamed);
  EXPECT_EQ(parse(renamed->body)["data"]["a"], Json({1, 2}));  // untouched without "data"
  EXPECT_EQ(parse(renamed->body)["name"], "renamed");

  auto gone = http_->Delete("/1.0/config_maps/" + id, bearer(token_));
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 200);
  EXPECT_EQ(parse(gone->body)["id"], id);
  // A config map vanishes at once, with no state delay, so both a read and a second delete find
  // nothing.
  EXPECT_EQ(get("/1.0/config_maps/" + id)->status, 404);
  EXPECT_EQ(http_->Delete("/1.0/config_maps/" + id, bearer(token_))->status, 404);
}

TEST_F(ApiTest, ApiClientSecretOnlyInCreateAndReset) {
  auto made = send("POST", "/1.0/api_clients", Json{{"name", "ci"}, {"permissions_group", "storage"}});
  ASSERT_TRUE(made);
  ASSERT_EQ(made->status, 201);
  Json c = parse(made->body);
  std::string id = c.value("id", ""), secret = c.value("secret", "");
  EXPECT_TRUE(id.starts_with("cli-"));
  EXPECT_FALSE(secret.empty());
  EXPECT_EQ(c["account"]["id"], "acc-43ks4");
  // The secret is shown when it is made and cannot be read again later; a client that loses it
  // needs a reset.
  EXPECT_FALSE(parse(get("/1.0/api_clients/" + id)->body).contains("secret"));

  auto reset =
      http_->Post("/1.0/api_clients/" + id + "/reset_secret", bearer(token_), "", "application/json");
  ASSERT_TRUE(reset);
  std::string fresh = parse(reset->body).value("secret", "");
  EXPECT_FALSE(fresh.empty());
  EXPECT_NE(fresh, secret);

  // Tries a secret at the token endpoint and returns the status, which shows whether the secret
  // really works and not just what the API says about it.
  auto login = [&](const std::string& s) {
    return http_
        ->Post("/token/", {{"Authorization", basic(id, s)}}, "grant_type=client_credentials",
               "application/x-www-form-urlencoded")
        ->status;
  };
  // A reset replaces the secret, so the old one stops working as soon as the new one exists.
  EXPECT_EQ(login(secret), 401);
  EXPECT_EQ(login(fresh), 200);

  EXPECT_EQ(send("POST", "/1.0/api_clients", Json{{"permissions_group", "root"}})->status, 422);

  auto revoked = http_->Delete("/1.0/api_clients/" + id, bearer(token_));
  ASSERT_TRUE(revoked);
  // Deleting revokes the client and answers with its record, now with a time in revoked_at. The
  // login below proves that even the current secret is refused from then on.
  EXPECT_FALSE(parse(revoked->body)["revoked_at"].is_null());
  EXPECT_EQ(login(fresh), 401);
}

TEST_F(ApiTest, ImageCreationSettlesAfterTheStateDelay) {
  auto made = send("POST", "/1.0/images", Json{{"name", "up"}, {"http_url", "https://example.com/a.img"}});
  ASSERT_TRUE(made);
  ASSERT_EQ(made->status, 202);
  std::string id = parse(made->body).value("id", "");
  EXPECT_EQ(parse(made->body)["status"], "creating");
  EXPECT_EQ(parse(get("/1.0/images/" + id)->body)["status"], "creating");
  // Moving the clock by exactly the delay is enough: the next read must already show the image as
  // available.
  clock_.advance(kStateDelay);
  EXPECT_EQ(parse(get("/1.0/images/" + id)->body)["status"], "available");

  EXPECT_EQ(send("POST", "/1.0/images", Json{{"name", "none"}})->status, 422);
  // Official images belong to the operator.
  EXPECT_EQ(send("PUT", "/1.0/images/img-3ikco", Json{{"name", "mine"}})->status, 403);
}

TEST_F(ApiTest, CataloguesListTheSeed) {
  Json types = parse(get("/1.0/server_types")->body);
  std::vector<std::string> handles;
  for (const auto& t : types) handles.push_back(t.value("handle", ""));
  // A superset check lets the seed gain more server types without breaking the test.
  EXPECT_THAT(handles, ::testing::IsSupersetOf({"1gb.ssd", "2gb.ssd", "2gb.nbs"}));
  EXPECT_EQ(parse(get("/1.0/server_types/typ-zx45f")->body)["ram"], 1024);
  EXPECT_EQ(parse(get("/1.0/zones/zon-k3j9s")->body)["handle"], "gb1-b");
  EXPECT_EQ(get("/1.0/zones/zon-zzzzz")->status, 404);

  Json images = parse(get("/1.0/images")->body);
  // Sets are enough here, since the test asks only that each status and architecture occurs at
  // least once among the images.
  std::set<std::string> statuses, arches;
  for (const auto& i : images) {
    statuses.insert(i.value("status", ""));
    arches.insert(i.value("arch", ""));
  }
  EXPECT_TRUE(statuses.contains("available") && statuses.contains("deprecated") &&
              statuses.contains("failed"));
  EXPECT_TRUE(arches.contains("x86_64") && arches.contains("i686"));
}

TEST_F(ApiTest, UnknownRoutesAndBadJson) {
  EXPECT_EQ(get("/1.0/nothing")->status, 404);
  // The path is known but not with this method, hence 405 and not the 404 of an unknown path.
  EXPECT_EQ(http_->Patch("/1.0/zones", bearer(token_), "{}", "application/json")->status, 405);
  auto bad = http_->Post("/1.0/config_maps", bearer(token_), "{nope", "application/json");
  ASSERT_TRUE(bad);
  // Text that is not JSON answers 400; JSON that parses but holds wrong values answers 422, as the
  // config map test shows.
  EXPECT_EQ(bad->status, 400);
  EXPECT_FALSE(parse(bad->body).value("error_name", "").empty());
}

// Starts its own simulator because CoreTest connects over plain HTTP. The certificate is read from
// the simulator and given to one client as its trusted authority, while a second client goes
// without it.
TEST(CoreTls, ServesHttpsWithItsOwnCertificate) {
  sim::Options options;
  options.tls = true;
  auto started = sim::Simulator::start(options);
  ASSERT_TRUE(started) << started.error().message();
  auto& s = **started;
  EXPECT_TRUE(s.apiURL().starts_with("https://127.0.0.1:"));
  ASSERT_NE(s.certificatePEM().find("BEGIN CERTIFICATE"), std::string::npos);

  std::string path = ::testing::TempDir() + "/sim-cert.pem";
  // The unnamed stream is closed at the end of this statement, so the certificate is fully written
  // before the client loads it.
  std::ofstream(path) << s.certificatePEM();
  httplib::SSLClient trusting("127.0.0.1", s.port());
  trusting.set_ca_cert_path(path.c_str());
  trusting.enable_server_certificate_verification(true);
  auto r = trusting.Get("/1.0/zones");
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  // A 401 is the wanted result: the handshake succeeded and the request reached the API, which
  // only misses a token.
  EXPECT_EQ(r->status, 401);

  httplib::SSLClient untrusting("127.0.0.1", s.port());
  untrusting.enable_server_certificate_verification(true);
  // With verification on and no knowledge of this certificate, the handshake fails and there is no
  // answer at all.
  EXPECT_FALSE(untrusting.Get("/1.0/zones"));
}

}  // namespace
}  // namespace simcore
