/*
 * Checks the HTTP request that each API operation builds and how its answer is read, without a
 * network. A Fixture joins a real api::Client to a transport that stores requests and returns a
 * prepared response. A table drives most operations and compares method, URL and body exactly.
 * Other tests change the prepared response between calls, or show that bad input fails before
 * anything is sent. Requests pile up in the transport, so a test either starts with a new Fixture
 * or looks at the latest entry.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>

#include "api/accounts.h"
#include "api/api_clients.h"
#include "api/api_error.h"
#include "api/client.h"
#include "api/cloud_ips.h"
#include "api/collaborations.h"
#include "api/config_maps.h"
#include "api/database_servers.h"
#include "api/database_snapshots.h"
#include "api/database_types.h"
#include "api/firewall_policies.h"
#include "api/firewall_rules.h"
#include "api/images.h"
#include "api/interfaces.h"
#include "api/json/errors.h"
#include "api/load_balancers.h"
#include "api/server_groups.h"
#include "api/server_types.h"
#include "api/servers.h"
#include "api/users.h"
#include "api/volumes.h"
#include "api/zones.h"

namespace {

// Answers every request with one canned response and remembers what was sent.
class RecordingHttp final : public net::HttpClient {
 public:
  // The interface makes this method const, so the list and the mutex are mutable. The lock covers
  // both the append and the copy of the response. Tests set the response and read the list without
  // it, which works because they do so between calls.
  kx::Result<net::HttpResponse> send(const kx::Context&, const net::HttpRequest& req) const override {
    std::lock_guard lock(mu_);
    sent.push_back(req);
    return response;
  }
  // With an identifier, which the answer to a create must hold.
  net::HttpResponse response{200, "200 OK", {}, R"({"id":"obj-1"})", ""};
  mutable std::vector<net::HttpRequest> sent;

 private:
  mutable std::mutex mu_;
};

constexpr std::string_view kBase = "https://api.example.test/1.0/";

// The client is built from http, so http must stay declared first: members are initialized in that
// order. Sharing the pointer lets a test change the response and read the requests after the
// client has taken the transport.
struct Fixture {
  std::shared_ptr<RecordingHttp> http = std::make_shared<RecordingHttp>();
  std::unique_ptr<api::Client> client = std::make_unique<api::Client>(*net::URL::parse(kBase), http, nullptr);
};

struct Case {
  const char* name;
  std::function<bool(const api::Client&)> call;  // true when the operation succeeded
  const char* method;
  // Relative to kBase, which ends in a slash, and written as it appears on the wire, escapes
  // included.
  const char* path;
  std::optional<std::string> body;  // without the trailing line feed; nullopt = empty body
};

// Operations return results of different record types. Reducing them to a bool lets every call fit
// the one signature in Case.
template <class R>
bool ok(const kx::Result<R>& r) {
  return r.has_value();
}

// At namespace scope, so the lambdas in the table can use it without capturing anything.
const kx::Context kCtx = kx::Context::background();

// One entry per operation, in the order name, call, method, path, body. Bodies are compared as
// text, so the order of keys counts and not just their values. An identifier given in an options
// struct goes into the path and stays out of the body, which is why an update with only an ID
// sends {}.
std::vector<Case> cases() {
  return {
      {"ResizeServer",
       [](auto& c) { return ok(api::resizeServer(c, kCtx, "srv-abcde", {.NewType = "typ-fghij"})); }, "POST",
       "servers/srv-abcde/resize", R"({"new_type":"typ-fghij"})"},
      {"ResizeVolume",
       [](auto& c) { return ok(api::resizeVolume(c, kCtx, "vol-1", {.From = 100, .To = 200})); }, "POST",
       "volumes/vol-1/resize", R"({"from":100,"to":200})"},
      {"AttachVolume",
       [](auto& c) { return ok(api::attachVolume(c, kCtx, "vol-1", {.Server = "srv-1", .Boot = false})); },
       "POST", "volumes/vol-1/attach", R"({"server":"srv-1","boot":false})"},
      {"UpdateServer only ID",
       [](auto& c) { return ok(api::updateServer(c, kCtx, api::ServerOptions{.ID = "srv-1"})); }, "PUT",
       "servers/srv-1", "{}"},
      {"UpdateVolume name",
       [](auto& c) {
         // Fields that are never assigned are left out of the body, so an update touches just what
         // the caller set. Here only the name is sent.
         api::VolumeOptions o{.ID = "vol-1"};
         o.Name = "data";
         return ok(api::updateVolume(c, kCtx, o));
       },
       "PUT", "volumes/vol-1", R"({"name":"data"})"},
      {"StartServer", [](auto& c) { return ok(api::startServer(c, kCtx, "srv-1")); }, "POST",
       "servers/srv-1/start", std::nullopt},
      {"ShutdownServer", [](auto& c) { return ok(api::shutdownServer(c, kCtx, "srv-1")); }, "POST",
       "servers/srv-1/shutdown", std::nullopt},
      {"ActivateConsole", [](auto& c) { return ok(api::activateConsoleForServer(c, kCtx, "srv-1")); }, "POST",
       "servers/srv-1/activate_console", std::nullopt},
      {"LockServer", [](auto& c) { return ok(api::lockServer(c, kCtx, "srv-1")); }, "PUT",
       "servers/srv-1/lock_resource", std::nullopt},
      {"DetachVolume", [](auto& c) { return ok(api::detachVolume(c, kCtx, "vol-1")); }, "POST",
       "volumes/vol-1/detach", std::nullopt},
      {"UnMapCloudIP", [](auto& c) { return ok(api::unMapCloudIP(c, kCtx, "cip-1")); }, "POST",
       "cloud_ips/cip-1/unmap", std::nullopt},
      {"MapCloudIP", [](auto& c) { return ok(api::mapCloudIP(c, kCtx, "cip-1", {.Destination = "srv-1"})); },
       "POST", "cloud_ips/cip-1/map", R"({"destination":"srv-1"})"},
      {"UnlockLoadBalancer", [](auto& c) { return ok(api::unlockLoadBalancer(c, kCtx, "lba-1")); }, "PUT",
       "load_balancers/lba-1/unlock_resource", std::nullopt},
      {"AddNodes",
       [](auto& c) {
         // The body is a bare array of nodes with no object around it.
         return ok(api::addNodesToLoadBalancer(c, kCtx, "lba-1", {{"srv-1"}, {"srv-2"}}));
       },
       "POST", "load_balancers/lba-1/add_nodes", R"([{"node":"srv-1"},{"node":"srv-2"}])"},
      {"RemoveListeners",
       [](auto& c) {
         // The protocol travels as its text, http, and not as its numeric code.
         api::LoadBalancerListener l{.Protocol = api::listenerprotocol::Enum::Http, .In = 80, .Out = 8080};
         return ok(api::removeListenersFromLoadBalancer(c, kCtx, "lba-1", {l}));
       },
       "POST", "load_balancers/lba-1/remove_listeners", R"([{"protocol":"http","in":80,"out":8080}])"},
      {"ApplyFirewallPolicy",
       [](auto& c) { return ok(api::applyFirewallPolicy(c, kCtx, "fwp-1", {.ServerGroup = "grp-1"})); },
       "POST", "firewall_policies/fwp-1/apply_to", R"({"server_group":"grp-1"})"},
      {"RemoveFirewallPolicy",
       [](auto& c) { return ok(api::removeFirewallPolicy(c, kCtx, "fwp-1", {.ServerGroup = "grp-1"})); },
       "POST", "firewall_policies/fwp-1/remove", R"({"server_group":"grp-1"})"},
      {"CreateFirewallRule",
       [](auto& c) {
         api::FirewallRuleOptions o{.FirewallPolicy = "fwp-1"};
         o.Protocol = "tcp";
         // An empty string that was assigned is still sent, unlike a field left alone. This is how
         // a caller can clear a value.
         o.Destination = "";
         return ok(api::createFirewallRule(c, kCtx, o));
       },
       "POST", "firewall_rules", R"({"firewall_policy":"fwp-1","protocol":"tcp","destination":""})"},
      {"MoveServers",
       [](auto& c) { return ok(api::moveServersToServerGroup(c, kCtx, "grp-a", "grp-b", {{{"srv-1"}}})); },
       "POST", "server_groups/grp-a/move_servers",
       R"({"servers":[{"server":"srv-1"}],"destination":"grp-b"})"},
      {"AddServers",
       [](auto& c) { return ok(api::addServersToServerGroup(c, kCtx, "grp-a", {{{"srv-1"}}})); }, "POST",
       "server_groups/grp-a/add_servers", R"({"servers":[{"server":"srv-1"}]})"},
      {"ResizeDatabaseServer",
       [](auto& c) { return ok(api::resizeDatabaseServer(c, kCtx, "dbs-1", {.NewType = "dbt-2"})); }, "POST",
       "database_servers/dbs-1/resize", R"({"new_type":"dbt-2"})"},
      {"ResetDatabaseServerPassword",
       [](auto& c) { return ok(api::resetDatabaseServerPassword(c, kCtx, "dbs-1")); }, "POST",
       "database_servers/dbs-1/reset_password", std::nullopt},
      {"UpdateDatabaseSnapshot",
       [](auto& c) {
         api::DatabaseSnapshotOptions o{.ID = "dbi-1"};
         o.Description = "";
         return ok(api::updateDatabaseSnapshot(c, kCtx, o));
       },
       "PUT", "database_snapshots/dbi-1", R"({"description":""})"},
      {"ResetAPIClientPassword", [](auto& c) { return ok(api::resetSecretForAPIClient(c, kCtx, "abc")); },
       "POST", "api_clients/abc/reset_secret", std::nullopt},
      {"CreateAPIClient no group",
       [](auto& c) {
         // No permissions group is set. It must be missing from the body, since an enum left at
         // code 0 would have no text to send.
         api::APIClientOptions o;
         o.Name = "ci";
         return ok(api::createAPIClient(c, kCtx, o));
       },
       "POST", "api_clients", R"({"name":"ci"})"},
      {"ResetAccountPassword", [](auto& c) { return ok(api::resetAccountPassword(c, kCtx, "acc-1")); },
       "POST", "accounts/acc-1/reset_ftp_password", std::nullopt},
      {"UpdateAccount",
       [](auto& c) {
         api::AccountOptions o{.ID = "acc-1"};
         o.Address2 = "";
         return ok(api::updateAccount(c, kCtx, o));
       },
       "PUT", "accounts/acc-1", R"({"address_2":""})"},
      {"UpdateUser",
       [](auto& c) {
         api::UserOptions o{.ID = "usr-1"};
         o.SSHKey = "ssh-ed25519 AAAA";
         return ok(api::updateUser(c, kCtx, o));
       },
       "PUT", "users/usr-1", R"({"ssh_key":"ssh-ed25519 AAAA"})"},
      {"ResendCollaboration", [](auto& c) { return ok(api::resendCollaboration(c, kCtx, "col-1")); }, "POST",
       "collaborations/col-1/resend", std::nullopt},
      {"CreateConfigMap",
       [](auto& c) {
         api::ConfigMapOptions o;
         // An empty object counts as data and is sent as {}, not dropped as if it were unset.
         o.Data = nlohmann::json::object();
         return ok(api::createConfigMap(c, kCtx, o));
       },
       "POST", "config_maps", R"({"data":{}})"},
      {"CreateImage",
       [](auto& c) {
         api::ImageOptions o;
         // The field is called URL, but its key is http_url. It is assigned before Arch and still
         // comes second in the body: the order of keys is fixed by the encoder, not by the
         // assignments.
         o.URL = "https://example.test/i.img";
         o.Arch = api::arch::Enum::I686;
         return ok(api::createImage(c, kCtx, o));
       },
       "POST", "images", R"({"arch":"i686","http_url":"https://example.test/i.img"})"},
      {"LockImage", [](auto& c) { return ok(api::lockImage(c, kCtx, "img-1")); }, "PUT",
       "images/img-1/lock_resource", std::nullopt},
      {"DestroyDatabaseSnapshot", [](auto& c) { return ok(api::destroyDatabaseSnapshot(c, kCtx, "dbi-1")); },
       "DELETE", "database_snapshots/dbi-1", std::nullopt},
      {"Server id holding slashes",
       [](auto& c) { return ok(api::getServer(c, kCtx, "srv-1/../../accounts")); }, "GET",
       "servers/srv-1%2F..%2F..%2Faccounts", std::nullopt},
      {"DatabaseServerType", [](auto& c) { return ok(api::getDatabaseServerType(c, kCtx, "dbt-1")); }, "GET",
       "database_types/dbt-1", std::nullopt},
      {"Interface", [](auto& c) { return ok(api::getInterface(c, kCtx, "int-1")); }, "GET",
       "interfaces/int-1", std::nullopt},
  };
}

TEST(OperationsRequests, VerbPathAndBodyOfEachOperation) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    // A new client and transport for each case, so the single request found below can only come
    // from this call.
    Fixture f;
    EXPECT_TRUE(c.call(*f.client));
    // Must stop here on a mismatch, because the first element is read next. It also catches an
    // operation that sends a second request.
    ASSERT_EQ(f.http->sent.size(), 1u);
    const auto& req = f.http->sent[0];
    EXPECT_EQ(req.method, c.method);
    EXPECT_EQ(req.url, std::string(kBase) + c.path);
    // The encoder ends a JSON body with a line feed. An operation without a body must send nothing
    // at all, not even that line feed or null.
    EXPECT_EQ(req.body, c.body ? *c.body + "\n" : "");
  }
}

// Whatever the state or an answer holds, no request leaves the collection.
TEST(OperationsRequests, AnIdentifierThatCannotBeOneSegmentIsNeverSent) {
  // Slashes can be escaped, as the table shows for srv-1/../../accounts, but these three cannot.
  // An empty identifier would address the collection itself, and dot segments are removed when a
  // URL is resolved. A delete or update could then reach something else, so the call fails first.
  for (const char* id : {"", ".", ".."}) {
    SCOPED_TRACE(id);
    Fixture f;
    EXPECT_FALSE(api::getServer(*f.client, kCtx, id));
    EXPECT_FALSE(api::destroyConfigMap(*f.client, kCtx, id));
    EXPECT_FALSE(api::lockServer(*f.client, kCtx, id));
    EXPECT_FALSE(api::updateServer(*f.client, kCtx, api::ServerOptions{.ID = id}));
    auto mapped = api::unMapCloudIP(*f.client, kCtx, id);
    ASSERT_FALSE(mapped);
    EXPECT_NE(mapped.error().message().find("names no object"), std::string::npos)
        << mapped.error().message();
    // Covers all the attempts above, so one that sent its request and failed afterwards would be
    // caught too.
    EXPECT_TRUE(f.http->sent.empty());
  }
}

TEST(OperationsRequests, UnencodableBodyIsNeverSent) {
  Fixture f;
  api::LoadBalancerOptions o;
  // The health check is present but its type is still code 0, which has no text. Encoding fails on
  // it, and the operation must return that error without sending a partial body.
  o.Healthcheck = api::LoadBalancerHealthcheck{};
  auto r = api::createLoadBalancer(*f.client, kCtx, o);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message().find("0 is not a valid healthchecktype.Enum"), std::string::npos);
  EXPECT_TRUE(f.http->sent.empty());
}

// The lookup fetches the whole collection and compares handles on the client, as the URLs without
// a handle show. Two zones share gb1-b, and the earlier one, zon-2, wins.
TEST(OperationsRequests, ByHandleTakesTheFirstExactMatch) {
  Fixture f;
  f.http->response.body =
      R"([{"id":"zon-1","handle":"gb1-a"},{"id":"zon-2","handle":"gb1-b"},{"id":"zon-3","handle":"gb1-b"}])";
  auto z = api::getZoneByHandle(*f.client, kCtx, "gb1-b");
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(z->ID, "zon-2");
  EXPECT_EQ(f.http->sent.back().url, std::string(kBase) + "zones");

  // Handles are compared with case, so GB1-B finds nothing even though the answer holds gb1-b.
  auto folded = api::getZoneByHandle(*f.client, kCtx, "GB1-B");
  ASSERT_FALSE(folded.has_value());
  EXPECT_EQ(folded.error().message(), "Resource with handle 'GB1-B' doesn't exist");
  // The server answered properly, so a missing handle is not an APIError. Callers can tell it from
  // a failed request by that.
  EXPECT_EQ(folded.error().find<api::APIError>(), nullptr);

  f.http->response.body = "[]";
  auto none = api::getServerTypeByHandle(*f.client, kCtx, "small");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "Resource with handle 'small' doesn't exist");
  EXPECT_EQ(f.http->sent.back().url, std::string(kBase) + "server_types");

  // A failure of the request itself must come through as an APIError with its status, and not be
  // turned into the message about a missing handle.
  f.http->response = {500, "500 Internal Server Error", {}, R"({"error_name":"boom","errors":["down"]})", ""};
  auto failed = api::getServerTypeByHandle(*f.client, kCtx, "small");
  ASSERT_FALSE(failed.has_value());
  const auto* apiErr = failed.error().find<api::APIError>();
  ASSERT_NE(apiErr, nullptr);
  EXPECT_EQ(apiErr->StatusCode, 500);
}

TEST(OperationsRequests, AnswersDecodeIntoTheOperationsRecord) {
  Fixture f;
  // The texts for status and mode arrive as enum values in the returned record.
  f.http->response.body = R"({"id":"cip-1","status":"unmapped","mode":"route"})";
  auto ip = api::unMapCloudIP(*f.client, kCtx, "cip-1");
  ASSERT_TRUE(ip.has_value());
  EXPECT_EQ(ip->Status, api::cloudipstatus::Enum::Unmapped);
  EXPECT_EQ(ip->Mode, api::mode::Enum::Route);

  // The transport still reports 200, but melting is not a known status. The failed decode is
  // wrapped in an APIError, and the type mismatch beneath it stays reachable through Unwrap.
  f.http->response.body = R"({"id":"srv-1","status":"melting"})";
  auto bad = api::getServer(*f.client, kCtx, "srv-1");
  ASSERT_FALSE(bad.has_value());
  const auto* apiErr = bad.error().find<api::APIError>();
  ASSERT_NE(apiErr, nullptr);
  // Checked for null before the search below goes through it.
  ASSERT_NE(apiErr->Unwrap(), nullptr);
  EXPECT_NE(apiErr->Unwrap()->find<api::json::UnmarshalTypeError>(), nullptr);
}

}  // namespace
