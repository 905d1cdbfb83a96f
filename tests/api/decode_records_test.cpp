/*
 * Decodes realistic cloud answers and small hand-written bodies into api records and checks the
 * fields that result. The large fixtures cover nested records, lists, times and enumerations; the
 * short bodies single out one rule each, such as null values, key case or unknown enumeration
 * text. Successful decodes go through decodeOk, while tests of refusals call api::decodeJSON
 * directly to look at the error. Two tests also print a decoded record to check that secrets do
 * not appear in the text.
 */
#include <gtest/gtest.h>

#include "api/accounts.h"
#include "api/api_clients.h"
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
#include "api/load_balancers.h"
#include "api/record_codec.h"
#include "api/server_groups.h"
#include "api/server_types.h"
#include "api/servers.h"
#include "api/users.h"
#include "api/volumes.h"
#include "api/zones.h"
#include "tests/api/decode_fixtures.h"

namespace {

using api::DecodeMode;

// Turns a failed decode into a recorded test failure and a value-initialised T. The calling test
// keeps running after that, so it must still assert presence and list sizes before it dereferences
// or indexes.
template <class T>
T decodeOk(std::string_view body, DecodeMode mode = DecodeMode::Lenient) {
  auto r = api::decodeJSON<T>(body, mode);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? std::move(*r) : T{};
}

TEST(DecodeRecords, RealisticServerWithEveryNesting) {
  auto s = decodeOk<api::Server>(fixtures::kServer);
  EXPECT_EQ(s.ID, "srv-lv426");
  EXPECT_EQ(s.URL, "https://api.gb1.example.test/1.0/servers/srv-lv426");
  EXPECT_EQ(s.ResourceType, "server");
  EXPECT_EQ(s.Status, api::serverstatus::Enum::Active);
  EXPECT_TRUE(s.Locked);
  EXPECT_FALSE(s.CompatibilityMode);
  EXPECT_TRUE(s.DiskEncrypted);
  // 1709288430 is 2024-03-01T10:20:30Z, half a minute before the start time checked below, which
  // also keeps its microseconds.
  EXPECT_EQ(s.CreatedAtUnix(), 1709288430);
  ASSERT_TRUE(s.StartedAt.has_value());
  EXPECT_EQ(api::formatTime(*s.StartedAt), "2024-03-01T10:21:00.123456Z");
  EXPECT_FALSE(s.DeletedAt.has_value());
  EXPECT_FALSE(s.ConsoleURL.has_value());
  // Guards the dereferences that follow: ASSERT leaves the test here if a nested record is
  // missing, where EXPECT would run on into an empty pointer.
  ASSERT_TRUE(s.Account && s.Image && s.Zone && s.ServerType);
  EXPECT_EQ(s.Account->Status, api::accountstatus::Enum::Active);
  EXPECT_EQ(s.Image->Arch, api::arch::Enum::X86_64);
  ASSERT_TRUE(s.Image->MinRAM.has_value());
  EXPECT_EQ(*s.Image->MinRAM, 512u);
  EXPECT_EQ(s.Zone->Handle, "gb1-a");
  EXPECT_EQ(s.ServerType->DiskSize, 81920u);
  EXPECT_EQ(s.ServerType->StorageType, api::storagetype::Enum::Local);
  ASSERT_EQ(s.CloudIPs.size(), 1u);
  EXPECT_EQ(s.CloudIPs[0].Mode, api::mode::Enum::Nat);
  ASSERT_EQ(s.ServerGroups.size(), 1u);
  EXPECT_TRUE(s.ServerGroups[0].Default);
  EXPECT_TRUE(s.Snapshots.empty());
  ASSERT_EQ(s.Interfaces.size(), 1u);
  EXPECT_EQ(s.Interfaces[0].IPv4Address, "10.0.0.4");
  ASSERT_EQ(s.Volumes.size(), 1u);
  EXPECT_EQ(s.Volumes[0].FilesystemType, api::filesystemtype::Enum::Ext4);
  EXPECT_EQ(s.Volumes[0].SourceType, api::volumetype::Enum::Image);

  // The same body is refused when unknown keys are not allowed.
  auto strict = api::decodeJSON<api::Server>(fixtures::kServer, DecodeMode::Strict);
  // The fixture carries a key that Server does not know. Lenient mode passed over it above; Strict
  // mode has to refuse the body and name the key.
  ASSERT_FALSE(strict.has_value());
  EXPECT_NE(strict.error().message().find("some_future_key"), std::string::npos);
}

TEST(DecodeRecords, RealisticLoadBalancer) {
  auto lb = decodeOk<api::LoadBalancer>(fixtures::kLoadBalancer, DecodeMode::Strict);
  EXPECT_EQ(lb.Policy, api::balancingpolicy::Enum::LeastConnections);
  EXPECT_EQ(lb.BufferSize, 4096u);
  ASSERT_EQ(lb.Listeners.size(), 2u);
  EXPECT_EQ(lb.Listeners[0].Protocol, api::listenerprotocol::Enum::Http);
  // A listener without a proxy protocol holds code 0, the value-initialised enumeration, which
  // stands for no text at all.
  EXPECT_EQ(lb.Listeners[0].ProxyProtocol, api::proxyprotocol::Enum{});
  EXPECT_EQ(lb.Listeners[1].ProxyProtocol, api::proxyprotocol::Enum::V2Ssl);
  EXPECT_EQ(lb.Healthcheck.Type, api::healthchecktype::Enum::Http);
  EXPECT_EQ(lb.Healthcheck.Request, "/health");
  // The balancer's own certificate and the one below Acme are separate fields; here just the
  // second is filled.
  EXPECT_FALSE(lb.Certificate);
  ASSERT_TRUE(lb.Acme && lb.Acme->Certificate);
  EXPECT_EQ(lb.Acme->Certificate->Fingerprint, "ab:cd");
  ASSERT_EQ(lb.Acme->Domains.size(), 1u);
  EXPECT_EQ(lb.Acme->Domains[0].Status, "verified");
  ASSERT_EQ(lb.Nodes.size(), 2u);
  EXPECT_EQ(lb.Nodes[1].Status, api::serverstatus::Enum::Inactive);
  ASSERT_EQ(lb.CloudIPs.size(), 1u);
  ASSERT_EQ(lb.CloudIPs[0].PortTranslators.size(), 1u);
  EXPECT_EQ(lb.CloudIPs[0].PortTranslators[0].Outgoing, 8080);
  EXPECT_EQ(lb.CloudIPs[0].PortTranslators[0].Protocol, api::transportprotocol::Enum::Tcp);
}

TEST(DecodeRecords, RealisticAccountAndItsSecretsStayOutOfPrintedForm) {
  auto a = decodeOk<api::Account>(fixtures::kAccount, DecodeMode::Strict);
  EXPECT_EQ(a.Status, api::accountstatus::Enum::Active);
  EXPECT_EQ(a.VatRegistrationNumber, "");
  EXPECT_EQ(a.BlockStorageLimit, 10240000u);
  ASSERT_TRUE(a.Owner);
  EXPECT_TRUE(a.Owner->TwoFactorAuth.Enabled);
  ASSERT_EQ(a.Clients.size(), 1u);
  EXPECT_EQ(a.Clients[0].PermissionsGroup, api::permissionsgroup::Enum::Full);
  EXPECT_FALSE(a.Clients[0].RevokedAt.has_value());
  EXPECT_EQ(a.Servers.size(), 2u);
  ASSERT_EQ(a.FirewallPolicies.size(), 1u);
  ASSERT_EQ(a.FirewallPolicies[0].Rules.size(), 1u);
  EXPECT_EQ(a.FirewallPolicies[0].Rules[0].DestinationPort, "22");
  ASSERT_EQ(a.DatabaseServers.size(), 1u);
  EXPECT_EQ(a.DatabaseServers[0].AllowAccess, std::vector<std::string>{"any"});
  ASSERT_EQ(a.Zones.size(), 2u);
  EXPECT_EQ(a.Zones[1].Handle, "gb1-b");

  std::string printed = api::printRecord(a);
  EXPECT_EQ(printed.find("ftp-secret-1"), std::string::npos);
  // Looking for the placeholder as well as for the absent secret proves that the field is still
  // printed and merely masked, not dropped.
  EXPECT_NE(printed.find("LibraryFtpPassword:<sensitive>"), std::string::npos);
  // The embedded ResourceRef is printed first as a nested group, then the record's own fields in
  // order, with the enumeration as its text and not its number.
  EXPECT_NE(printed.find(
                "{ResourceRef:{URL:https://api.gb1.example.test/1.0/accounts/acc-43ks4 ResourceType:account} "
                "ID:acc-43ks4 Name:Acme Status:active"),
            std::string::npos);
}

TEST(DecodeRecords, AbsentAndNullLeaveZeroValues) {
  // An explicit null has the same effect as a missing key: status is absent here and stays at code
  // 0, while the null pointers and the null list stay empty.
  auto s =
      decodeOk<api::Server>(R"({"id":"srv-1","image":null,"zone":null,"server_type":null,"cloud_ips":null})");
  EXPECT_FALSE(s.Image);
  EXPECT_FALSE(s.Zone);
  EXPECT_FALSE(s.ServerType);
  EXPECT_TRUE(s.CloudIPs.empty());
  EXPECT_EQ(s.Status, api::serverstatus::Enum{});

  auto snap = decodeOk<api::DatabaseSnapshot>(R"({"id":"dbi-1","source_trigger":"schedule"})");
  // DatabaseSnapshot holds its account by value, so an absent account shows up as an empty ID and
  // not as a null pointer.
  EXPECT_EQ(snap.Account.ID, "");
  EXPECT_EQ(snap.SourceTrigger, "schedule");

  auto img = decodeOk<api::Image>(R"({"id":"img-1"})");
  EXPECT_FALSE(img.MinRAM.has_value());
  // MinRAM is optional to keep these two apart: a missing key leaves it without a value, while a
  // written 0 is stored as 0.
  EXPECT_EQ(decodeOk<api::Image>(R"({"min_ram":0})").MinRAM, std::optional<std::uint32_t>(0));

  auto ip = decodeOk<api::CloudIP>(R"({"id":"cip-1","status":"unmapped","interface":null,"server":null,
      "server_group":null,"load_balancer":null,"database_server":null})");
  EXPECT_FALSE(ip.Interface || ip.Server || ip.ServerGroup || ip.LoadBalancer || ip.DatabaseServer);

  // A bare null is also accepted at the top level and gives an empty list.
  EXPECT_TRUE(decodeOk<std::vector<api::Zone>>("null").empty());
}

TEST(DecodeRecords, KeysMatchExactlyFirstThenIgnoringCase) {
  auto s = decodeOk<api::Server>(R"({"ID":"srv-up","Name":"upper","FQDN":"f"})");
  EXPECT_EQ(s.ID, "srv-up");
  EXPECT_EQ(s.Name, "upper");
  EXPECT_EQ(s.Fqdn, "f");
  // An exact key wins over a case-folded one wherever it appears.
  EXPECT_EQ(decodeOk<api::Zone>(R"({"Handle":"folded","handle":"exact"})").Handle, "exact");
  // Both spellings fill the same field and the later one in the body stands: HANDLE comes second
  // here and gives folded, while the body above ends with handle and gives exact.
  EXPECT_EQ(decodeOk<api::Zone>(R"({"handle":"exact","HANDLE":"folded"})").Handle, "folded");
  // A key that differs only in case counts as known, so Strict mode accepts it.
  EXPECT_EQ(decodeOk<api::Zone>(R"({"HANDLE":"x"})", DecodeMode::Strict).Handle, "x");
}

TEST(DecodeRecords, ConfigMapDataKeepsJSONKinds) {
  auto m = decodeOk<api::ConfigMap>(
      R"({"id":"cfg-1","data":{"n":42,"neg":-1,"f":1.5,"s":"x","b":false,"z":null,"a":[1,{"k":"v"}],"o":{"p":{}}}})");
  // Data is free-form JSON, so numbers, null, arrays and nested objects must keep their kinds
  // instead of being turned into text. The outermost value is fixed, though: the array further
  // down is refused with a type error even in Lenient mode.
  ASSERT_TRUE(m.Data.is_object());
  EXPECT_EQ(m.Data["n"], 42);
  EXPECT_EQ(m.Data["neg"], -1);
  EXPECT_DOUBLE_EQ(m.Data["f"].get<double>(), 1.5);
  EXPECT_TRUE(m.Data["z"].is_null());
  EXPECT_EQ(m.Data["a"][1]["k"], "v");
  EXPECT_TRUE(m.Data["o"]["p"].is_object());
  auto wrong = api::decodeJSON<api::ConfigMap>(R"({"data":[1]})", DecodeMode::Lenient);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_NE(wrong.error().find<api::json::UnmarshalTypeError>(), nullptr);
}

TEST(DecodeRecords, UnknownEnumerationTextFailsTheWholeRecord) {
  auto r = api::decodeJSON<api::Server>(R"({"id":"srv-1","status":"exploded"})", DecodeMode::Lenient);
  ASSERT_FALSE(r.has_value());
  const auto* e = r.error().find<api::json::UnmarshalTypeError>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->value, "exploded");
  EXPECT_EQ(e->type, "serverstatus.Enum");
  EXPECT_EQ(e->field, "Server.status");
  // The offset lies just past the closing quote of the value: 14 bytes up to and including the
  // comma, 9 for the key with its colon and 10 for the quoted text make 33.
  EXPECT_EQ(e->offset, 33u);
}

TEST(DecodeRecords, ConsoleActivationFillsTheEmbeddedKeys) {
  // The console keys lie flat beside id in the body, not in an object of their own, and are read
  // directly from the Server.
  auto s = decodeOk<api::Server>(
      R"({"id":"srv-1","console_token":"tok-secret","console_url":"https://console.example.test/x","console_token_expires":"2024-03-01T10:20:30Z"})");
  EXPECT_EQ(s.ConsoleToken, std::optional<std::string>("tok-secret"));
  EXPECT_EQ(s.ConsoleURL, std::optional<std::string>("https://console.example.test/x"));
  ASSERT_TRUE(s.ConsoleTokenExpires.has_value());
  // The token decodes as usual but must not appear in the printed record.
  EXPECT_EQ(api::printRecord(s).find("tok-secret"), std::string::npos);
}

}  // namespace
