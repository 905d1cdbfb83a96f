/*
 * Runs the API client against a loopback HTTP server and checks both what goes over the wire and
 * what comes back. The fixture's server plays a token endpoint and a "things" collection; its
 * handler records each things request in `seen` and answers from `answers`, which a test fills
 * before it sends the request. Most tests connect first, which with a user's password fetches a
 * token at once, then call the api helpers and compare the recorded requests, decoded objects or
 * errors. The tracing test captures log lines instead, and the memberPath test needs no server.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "api/api_error.h"
#include "api/client.h"
#include "api/clientcredentials/clientcredentials.h"
#include "api/collection.h"
#include "api/endpoint/constants.h"
#include "api/kestrane.h"
#include "api/passwordcredentials/passwordcredentials.h"
#include "api/request.h"
#include "api/secret_fields.h"
#include "common/log.h"
#include "net/oauth2/retrieve_error.h"
#include "net/tracing.h"
#include "net/transport.h"
#include "tests/net/loopback_server.h"

namespace reqtest {

struct Thing {
  std::string ID;
  std::string Name;
};
// Lists the JSON fields of Thing. It sits in the same namespace as Thing so that
// argument-dependent lookup can find it through type_identity<Thing>.
constexpr auto describe(std::type_identity<Thing>) {
  return api::record("Thing", api::field("ID", "id", &Thing::ID), api::field("Name", "name", &Thing::Name));
}

struct ThingOptions {
  std::string Name;
  std::string Secret;
};
// The secret mark does not change what is sent: the first test still expects "secret":"s" in the
// request body.
constexpr auto describe(std::type_identity<ThingOptions>) {
  return api::record("ThingOptions", api::field("Name", "name", &ThingOptions::Name),
                     api::field("Secret", "secret", &ThingOptions::Secret).secret());
}

}  // namespace reqtest

namespace {

using reqtest::Thing;
using reqtest::ThingOptions;
using testing_support::LoopbackServer;

// One things request as the server received it; token requests are counted but not recorded here.
struct Seen {
  std::string method, path, query, accept, contentType, authorization, userAgent, body;
};

// A token endpoint and a "things" collection that answers what each test scripts.
class CloudFixture : public ::testing::Test {
 protected:
  LoopbackServer srv;
  // Handlers run on the server's threads, so they take this lock before touching the members
  // below.
  std::mutex mu;
  std::vector<Seen> seen;
  int tokenRequests = 0;
  // The key is the path after "things/", and "" stands for the collection itself. An id without an
  // entry gets status 200 and the default thing "one".
  std::map<std::string, std::pair<int, std::string>> answers;  // id -> status, body

  void SetUp() override {
    srv.server.Post("/token/", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu);
      // Counted before the form is checked, so refused requests count too. The number ends up in
      // the access token: "AT-secret-1" comes from the first request, which lets a test see
      // whether a token was reused.
      ++tokenRequests;
      auto form = net::FormValues::parse(req.body).value();
      bool user = form.get("grant_type") == "password" && form.get("username") == "user@example.com" &&
                  form.get("password") == "simpassword";
      // The client's id and secret are not compared, so this grant succeeds with any pair.
      bool client = form.get("grant_type") == "client_credentials";
      bool refresh = form.get("grant_type") == "refresh_token" && form.get("refresh_token") == "RT-secret";
      if (user || client || refresh) {
        res.set_content(R"({"access_token":"AT-secret-)" + std::to_string(tokenRequests) +
                            R"(","token_type":"bearer","refresh_token":"RT-secret","expires_in":3600})",
                        "application/json");
      } else {
        res.status = 400;
        res.set_content(R"({"error":"invalid_grant","error_description":"Wrong credentials"})",
                        "application/json");
      }
    });
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu);
      std::string query;
      // Rebuilt from the decoded parameters, which httplib keeps sorted by key, so the text does
      // not depend on the order in which they were sent.
      for (const auto& [k, v] : req.params) query += (query.empty() ? "" : "&") + k + "=" + v;
      seen.push_back({req.method, req.path, query, req.get_header_value("Accept"),
                      req.get_header_value("Content-Type"), req.get_header_value("Authorization"),
                      req.get_header_value("User-Agent"), req.body});
      // The pattern's group takes everything after "things/": "thg-1/lock_resource" is looked up
      // whole, not as "thg-1".
      std::string id = req.matches.size() > 1 ? std::string(req.matches[1]) : "";
      auto it = answers.find(id);
      auto [status, body] =
          it == answers.end() ? std::pair{200, std::string(R"({"id":"thg-1","name":"one"})")} : it->second;
      res.status = status;
      // An empty scripted body sets no content at all, which the "empty" and "bare" cases rely on.
      // A leading "<" marks the body as HTML.
      if (!body.empty()) res.set_content(body, body.starts_with("<") ? "text/html" : "application/json");
    };
    // The optional slash and the free tail let one pattern serve both the collection and its
    // members.
    for (const char* pattern : {R"(/1\.0/things/?(.*))"}) {
      srv.server.Get(pattern, handler);
      srv.server.Post(pattern, handler);
      srv.server.Put(pattern, handler);
      srv.server.Delete(pattern, handler);
    }
    // Started after the routes are in place, so no request can meet a half-configured server.
    srv.start();
  }

  api::passwordcredentials::Config userConfig(std::string password = "simpassword") {
    api::passwordcredentials::Config c;
    c.UserName = "user@example.com";
    c.Password = std::move(password);
    c.ID = "app-kstrn";
    c.Secret = "k3strn4ppsecret";
    c.BaseURL = srv.url("/");
    c.Account = "acc-12345";
    c.Scopes = api::endpoint::DefaultScope;
    return c;
  }

  // Gives null when connecting fails. EXPECT_TRUE reports the failure but does not end the test,
  // so callers must ASSERT the pointer before using it.
  std::shared_ptr<api::Client> connect(net::HttpContext ctx = {}) {
    auto client = api::connect(ctx, userConfig());
    EXPECT_TRUE(client) << client.error().message();
    return client.value_or(nullptr);
  }
};

TEST_F(CloudFixture, EveryRequestCarriesTheAccountQueryJSONHeadersAndToken) {
  auto client = connect();
  ASSERT_TRUE(client);
  EXPECT_EQ(tokenRequests, 1);  // the password flow asks at once
  EXPECT_EQ(client->resourceBaseURL().str(), srv.url("/1.0/?account_id=acc-12345"));
  auto ctx = kx::Context::background();

  auto got = api::apiGet<Thing>(ctx, *client, *api::memberPath("things", "thg-1"));
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Name, "one");
  // The query written into the path must not survive: the loop below expects account_id=acc-12345
  // alone, with neither "other" nor x=1.
  ASSERT_TRUE(api::apiPost<Thing>(ctx, *client, "things?account_id=other&x=1",
                                  ThingOptions{.Name = "<a&b>", .Secret = "s"}));
  // Set between the second and third request, so seen[1] must lack the agent text and seen[2] must
  // carry it.
  client->UserAgent = "kx-test/1";
  ASSERT_TRUE(api::apiPut<Thing>(ctx, *client, *api::memberPath("things", "thg-1", "lock_resource")));
  ASSERT_TRUE(api::apiDelete<Thing>(ctx, *client, *api::memberPath("things", "thg-1")));

  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/1.0/things/thg-1");
  EXPECT_EQ(seen[1].path, "/1.0/things");
  EXPECT_EQ(seen[1].body, "{\"name\":\"\\u003ca\\u0026b\\u003e\",\"secret\":\"s\"}\n");
  EXPECT_EQ(seen[2].path, "/1.0/things/thg-1/lock_resource");
  EXPECT_EQ(seen[2].body, "");
  EXPECT_EQ(seen[3].method, "DELETE");
  for (const auto& s : seen) {
    EXPECT_EQ(s.query, "account_id=acc-12345") << s.method << " " << s.path;
    EXPECT_EQ(s.accept, "application/json");
    // Sent even on the GET and DELETE requests, which have no body.
    EXPECT_EQ(s.contentType, "application/json") << s.method;
    EXPECT_EQ(s.authorization, "Bearer AT-secret-1");
  }
  EXPECT_EQ(seen[1].userAgent.find("kx-test"), std::string::npos);
  EXPECT_EQ(seen[2].userAgent, "kx-test/1");
  // Reading the token must reuse the one at hand; the count on the next line would rise to 2 if it
  // fetched another.
  EXPECT_EQ(client->extractTokenID(ctx).value(), "AT-secret-1");
  EXPECT_EQ(tokenRequests, 1);
}

TEST_F(CloudFixture, ClientCredentialsAskForTheTokenOnFirstUse) {
  api::clientcredentials::Config c;
  c.ID = "cli-dw8vk";
  c.Secret = "simsecretsimsecret";
  c.BaseURL = srv.url("/");
  auto client = api::connect({}, c);
  ASSERT_TRUE(client);
  // Unlike the password flow, connecting alone sends nothing; the count reaches 1 with the first
  // API call.
  EXPECT_EQ(tokenRequests, 0);
  // This configuration names no account, so the base URL has no query and the request below
  // arrives without account_id.
  EXPECT_FALSE((*client)->resourceBaseURL().hasQuery);
  ASSERT_TRUE(api::apiGet<Thing>(kx::Context::background(), **client, "things/thg-1"));
  EXPECT_EQ(tokenRequests, 1);
  EXPECT_EQ(seen.at(0).query, "");
}

TEST_F(CloudFixture, WrongUserCredentialsFailConnect) {
  auto client = api::connect({}, userConfig("wrong"));
  ASSERT_FALSE(client);
  // The token endpoint's 400 answer keeps its type through connect, so callers can read the OAuth
  // error code and description.
  const auto* e = client.error().find<net::oauth2::RetrieveError>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->ErrorCode, "invalid_grant");
  EXPECT_EQ(e->ErrorDescription, "Wrong credentials");
  // Connecting stopped at the token, before any things request was sent.
  EXPECT_TRUE(seen.empty());
}

TEST_F(CloudFixture, AnswersBecomeAPIErrors) {
  struct Case {
    std::string id;
    int status;
    std::string body;
    bool ok;
    std::string text;  // after the URL for the ParseError/HttpError forms
    std::vector<std::string> errors;
  };
  // Position 12 in "two" is the second object's brace: the first object takes 10 bytes and the
  // space is the 11th. "stray" shows that a surplus closing brace after a complete object is
  // tolerated. A JSON error answer gives its name and messages joined by ": ", or error and
  // description joined by ", "; a body that is not JSON gives a ParseError, and an error status
  // with no body gives an HttpError.
  std::vector<Case> cases = {
      {"empty", 200, "", false, "ParseError at URL: ", {}},
      {"two",
       200,
       R"({"id":"a"} {"id":"b"})",
       false,
       "ParseError at URL: Response body has additional unparsed data at position 12",
       {}},
      {"stray", 200, R"({"id":"a"}})", true, "", {}},
      {"truncated", 200, R"({"id":"a)", false, "ParseError at URL: ", {}},
      {"wrongtype", 200, R"({"id":5})", false, "ParseError at URL: ", {}},
      {"gone",
       404,
       R"({"error_name":"not_found","errors":["Server not found","Try again"]})",
       false,
       "not_found: Server not found: Try again",
       {"Server not found", "Try again"}},
      {"named", 409, R"({"error_name":"busy","errors":[]})", false, "busy", {}},
      {"auth",
       401,
       R"({"error":"invalid_token","error_description":"The token expired"})",
       false,
       "invalid_token, The token expired",
       {}},
      {"html", 502, "<html><body>Bad gateway</body></html>", false, "ParseError at URL: ", {}},
      {"bare", 500, "", false, "HttpError at URL: 500 Internal Server Error", {}},
  };
  for (const auto& c : cases) answers[c.id] = {c.status, c.body};
  auto client = connect();
  ASSERT_TRUE(client);
  for (const auto& c : cases) {
    auto got = api::apiGet<Thing>(kx::Context::background(), *client, *api::memberPath("things", c.id));
    ASSERT_EQ(got.has_value(), c.ok) << c.id;
    if (c.ok) continue;
    // Wrapped once more to show that find reaches the APIError through added context.
    auto wrapped = kx::Error::wrap("reading thing", got.error());
    const auto* e = wrapped.find<api::APIError>();
    ASSERT_NE(e, nullptr) << c.id;
    std::string url = srv.url("/1.0/things/" + c.id + "?account_id=acc-12345");
    std::string want = c.text;
    // The server's address is known only at run time, so the table holds the word URL and the real
    // one is put in here. Texts without it, such as "busy", stay as they are.
    if (auto at = want.find("URL"); at != std::string::npos) want.replace(at, 3, url);
    // Only the beginning is compared, as the table leaves out the decoder's own wording after
    // "ParseError at URL: ".
    EXPECT_TRUE(e->Error().starts_with(want)) << c.id << ": " << e->Error();
    EXPECT_EQ(got.error().message(), e->Error());
    // A ParseError on a 200 answer still reports 200; the status is the server's, not a sign of
    // the failure.
    EXPECT_EQ(e->StatusCode, c.status);
    EXPECT_EQ(e->Status, net::standardStatusText(c.status));
    EXPECT_EQ(e->RequestURL, url);
    EXPECT_EQ(e->requestLine(), "GET /1.0/things/" + c.id);
    EXPECT_EQ(e->Errors, c.errors);
    bool parseFailure = c.text.starts_with("ParseError");
    // A decoding failure is kept as the cause; errors built from the server's answer have none.
    EXPECT_EQ(e->Unwrap() != nullptr, parseFailure) << c.id;
    // Only a non-2xx answer keeps its body.
    EXPECT_EQ(e->ResponseBody, c.status >= 300 ? c.body : "") << c.id;
  }

  // The decoding failure says what stopped it and where.
  auto wrong = api::apiGet<Thing>(kx::Context::background(), *client, "things/wrongtype");
  // The cause hangs below the APIError, so the search goes there first and then to the decoder's
  // error type.
  const auto* type = wrong.error().find<api::APIError>()->Unwrap()->find<api::json::UnmarshalTypeError>();
  ASSERT_NE(type, nullptr) << wrong.error().message();
  // Counts the bytes through the offending value: in {"id":5} the 5 is the seventh.
  EXPECT_EQ(type->offset, 7u) << wrong.error().message();
  auto cut = api::apiGet<Thing>(kx::Context::background(), *client, "things/truncated");
  EXPECT_NE(cut.error().find<api::APIError>()->Unwrap()->find<api::json::SyntaxError>(), nullptr)
      << cut.error().message();
}

TEST_F(CloudFixture, CollectionsDecodeNullAsEmpty) {
  // The list request has nothing after "things", so its answer is filed under the empty id.
  answers[""] = {200, "null"};
  auto client = connect();
  ASSERT_TRUE(client);
  auto none = api::Collection<Thing>{"things"}.list(*client, kx::Context::background());
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_TRUE(none->empty());
  // "ID" must match the field "id" despite its letter case, and the undeclared key "unknown" is
  // ignored at first.
  answers[""] = {200, R"([{"id":"a"},{"ID":"b","unknown":1}])"};
  auto two = api::Collection<Thing>{"things"}.list(*client, kx::Context::background());
  ASSERT_TRUE(two) << two.error().message();
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[1].ID, "b");
  // The switch acts on the client's later requests: the same answer that just decoded now fails on
  // "unknown".
  client->disallowUnknownFields();
  EXPECT_FALSE(api::Collection<Thing>{"things"}.list(*client, kx::Context::background()));
}

TEST_F(CloudFixture, TransportFailuresAreNotAPIErrors) {
  // Valid JSON, an empty array padded to 1,048,578 bytes, so nothing but the limit of 65,536 bytes
  // set below can make it fail.
  answers["huge"] = {200, "[" + std::string(1 << 20, ' ') + "]"};
  net::TransportOptions options;
  options.maxResponseBody = 1 << 16;
  auto small = net::newTransport(options);
  auto client = connect({.client = small});
  ASSERT_TRUE(client);
  auto huge = api::apiGet<std::vector<Thing>>(kx::Context::background(), *client, "things/huge");
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().find<api::APIError>(), nullptr);
  EXPECT_NE(huge.error().message().find("response body larger than"), std::string::npos);

  auto ctx = kx::Context::background().withCancel();
  // Cancelled before the request is made, so the outcome does not depend on timing.
  ctx.cancel();
  auto cancelled = api::apiGet<Thing>(ctx, *client, "things/thg-1");
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().find<api::APIError>(), nullptr);
  EXPECT_TRUE(cancelled.error().message().ends_with("context canceled"));
}

// captureTrace is a free function without access to the fixture, so its lines and their lock live
// at namespace scope.
std::mutex traceMutex;
std::vector<std::string> traced;
void captureTrace(std::string_view line) {
  std::lock_guard lock(traceMutex);
  // Copies the text, as the view need not outlive the call.
  traced.emplace_back(line);
}

TEST_F(CloudFixture, TracingAtTraceNeverShowsCredentials) {
  // Set before connecting so that the token exchange is traced along with the API call.
  setenv("TF_LOG", "TRACE", 1);
  traced.clear();
  kx::setLogSink(captureTrace);
  // Thing declares neither admin_password nor secret, so hiding them cannot depend on the type
  // being decoded.
  answers["secretive"] = {200, R"({"id":"x","admin_password":"Db-Adm1n","secret":"Cl1ent-S3cret"})"};
  auto client = connect({.client = net::TracingHttpClient(net::defaultTransport(), "Kestrane",
                                                          net::TraceMask(api::secretFieldKeys()))});
  ASSERT_TRUE(client);
  ASSERT_TRUE(api::apiPost<Thing>(kx::Context::background(), *client, "things/secretive",
                                  ThingOptions{.Name = "n", .Secret = "Body-S3cret"}));
  // The sink and the variable are put back before the checks below, since a failed ASSERT leaves
  // the test at once.
  kx::setLogSink(nullptr);
  unsetenv("TF_LOG");

  ASSERT_EQ(traced.size(), 4u);  // token request and answer, API request and answer
  for (const auto& line : traced) {
    // Covers values from the token request and its answer as well as from the API request and its
    // answer. "AT-secret" is a prefix, so it catches an access token of any number.
    for (const char* secret : {"AT-secret", "RT-secret", "simpassword", "k3strn4ppsecret", "Db-Adm1n",
                               "Cl1ent-S3cret", "Body-S3cret", "YXBwLWtzdHJuOmszc3RybjRwcHNlY3JldA"}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in:\n" << line;
    }
  }
  // Masking must leave the rest readable: the API request, third in order, still shows its account
  // query.
  EXPECT_NE(traced[2].find("account_id=acc-12345"), std::string::npos);
}

TEST(MemberPathTest, AnIdentifierIsOneSegmentOrRefused) {
  EXPECT_EQ(api::memberPath("servers", "srv-1").value(), "servers/srv-1");
  EXPECT_EQ(api::memberPath("database_servers", "dbs-1", "lock_resource").value(),
            "database_servers/dbs-1/lock_resource");
  // Slashes inside the identifier become %2F, so the ".." parts never stand as segments of their
  // own and the path stays under config_maps.
  EXPECT_EQ(api::memberPath("config_maps", "cfg-a/../../api_clients/cli-X").value(),
            "config_maps/cfg-a%2F..%2F..%2Fapi_clients%2Fcli-X");
  // The percent sign is escaped too, so an identifier that already holds %2F decodes back to that
  // text and not to a slash.
  EXPECT_EQ(api::memberPath("servers", "srv-1%2F..").value(), "servers/srv-1%252F..");
  // "?" and "#" would otherwise start a query or fragment; "=" has no such role in a path and
  // stays.
  EXPECT_EQ(api::memberPath("servers", "srv-1?x=1#f").value(), "servers/srv-1%3Fx=1%23f");
  // Three dots have no special meaning in a path, so they pass as an ordinary name.
  EXPECT_EQ(api::memberPath("servers", "...").value(), "servers/...");
  // Escaping cannot help these: an empty segment names no member, and "." or ".." would be
  // resolved away, turning servers/../lock_resource into lock_resource.
  for (const char* id : {"", ".", ".."}) {
    auto refused = api::memberPath("servers", id, "lock_resource");
    ASSERT_FALSE(refused) << id;
    EXPECT_TRUE(refused.error().message().starts_with("servers: the identifier"))
        << refused.error().message();
  }
}

}  // namespace
