#include <gtest/gtest.h>

#include "api/api_clients.h"
#include "api/cloud_ips.h"
#include "api/config_maps.h"
#include "api/database_servers.h"
#include "api/firewall_policies.h"
#include "api/images.h"
#include "api/load_balancers.h"
#include "api/record_codec.h"
#include "api/server_groups.h"
#include "api/servers.h"
#include "api/users.h"
#include "api/volumes.h"

namespace {

template <class T>
std::string encodeOk(const T& v) {
  auto r = api::encodeJSON(v);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? *r : std::string();
}

TEST(RecordEncode, WritingRulesOfRequestRecords) {
  api::ServerOptions onlyID{.ID = "srv-abcde"};
  EXPECT_EQ(encodeOk(onlyID), "{}");
  onlyID.ServerGroups = std::vector<std::string>{};
  EXPECT_EQ(encodeOk(onlyID), R"({"server_groups":[]})");

  api::ServerOptions emptySchedule;
  emptySchedule.SnapshotsSchedule = "";
  emptySchedule.CompatibilityMode = false;
  EXPECT_EQ(encodeOk(emptySchedule), R"({"snapshots_schedule":"","compatibility_mode":false})");

  api::ServerOptions full;
  full.Image = "img-1";
  full.Name = "";
  full.ServerGroups = std::vector<std::string>{"grp-1", "grp-2"};
  full.Volumes = {{.Volume = "", .Size = 0, .Image = "img-1"}};
  EXPECT_EQ(encodeOk(full),
            R"({"image":"img-1","name":"","server_groups":["grp-1","grp-2"],"volumes":[{"image":"img-1"}]})");

  api::DatabaseServerOptions db;
  db.MaintenanceWeekday = 0;
  db.AllowAccess = {};
  db.Engine = "mysql";
  EXPECT_EQ(encodeOk(db), R"({"engine":"mysql","maintenance_weekday":0})");

  api::VolumeOptions vol;
  vol.Size = 0;
  EXPECT_EQ(encodeOk(vol), R"({"size":0})");
  vol.FilesystemType = api::filesystemtype::Enum::Xfs;
  EXPECT_EQ(encodeOk(vol), R"({"filesystem_type":"xfs","size":0})");

  EXPECT_EQ(encodeOk(api::APIClientOptions{.ID = "cli-1"}), "{}");
  EXPECT_EQ(encodeOk(api::VolumeNewSize{}), R"({"from":0,"to":0})");
  EXPECT_EQ(encodeOk(api::VolumeAttachment{.Server = "srv-1"}), R"({"server":"srv-1","boot":false})");

  api::ImageOptions img;
  img.URL = "https://example.test/a.img";
  EXPECT_EQ(encodeOk(img), R"({"http_url":"https://example.test/a.img"})");
}

TEST(RecordEncode, OptionalListsAndDocuments) {
  api::LoadBalancerOptions lb;
  EXPECT_EQ(encodeOk(lb), "{}");
  lb.Domains = std::vector<std::string>{};
  EXPECT_EQ(encodeOk(lb), R"({"domains":[]})");
  lb.Domains.reset();
  lb.Nodes = std::vector<api::LoadBalancerNode>{};
  EXPECT_EQ(encodeOk(lb), R"({"nodes":[]})");

  api::ConfigMapOptions cm;
  EXPECT_EQ(encodeOk(cm), "{}");
  cm.Data = nlohmann::json::object();
  EXPECT_EQ(encodeOk(cm), R"({"data":{}})");
  cm.Data = nlohmann::json{{"html", "<a&b>"}, {"n", 1}};
  EXPECT_EQ(encodeOk(cm), R"({"data":{"html":"\u003ca\u0026b\u003e","n":1}})");

  api::CloudIPOptions ip;
  EXPECT_EQ(encodeOk(ip), "{}");
  ip.PortTranslators = std::vector<api::PortTranslator>{};
  EXPECT_EQ(encodeOk(ip), R"({"port_translators":[]})");

  api::FirewallPolicyOptions fw;
  EXPECT_EQ(encodeOk(fw), "{}");
  fw.FirewallPolicyAttachment = api::FirewallPolicyAttachment{};
  EXPECT_EQ(encodeOk(fw), R"({"server_group":""})");
  fw.Name = "web";
  fw.FirewallPolicyAttachment->ServerGroup = "grp-1";
  EXPECT_EQ(encodeOk(fw), R"({"name":"web","server_group":"grp-1"})");

  EXPECT_EQ(encodeOk(api::LoadBalancerListener{}), "{}");
}

TEST(RecordEncode, EnumerationWithoutCodeFailsUnlessOmitted) {
  api::LoadBalancerOptions lb;
  lb.Healthcheck = api::LoadBalancerHealthcheck{.Port = 80};
  auto r = api::encodeJSON(lb);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message().find("0 is not a valid healthchecktype.Enum"), std::string::npos);

  lb.Healthcheck->Type = api::healthchecktype::Enum::Tcp;
  EXPECT_EQ(encodeOk(lb), R"({"healthcheck":{"type":"tcp","port":80}})");

  // An out-of-range code is as unencodable as 0.
  api::PortTranslator pt{
      .Incoming = 1, .Outgoing = 2, .Protocol = static_cast<api::transportprotocol::Enum>(9)};
  auto bad = api::encodeJSON(pt);
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().message().find("9 is not a valid transportprotocol.Enum"), std::string::npos);
}

TEST(RecordEncode, StringsAreEscapedForHTMLAndKeptValid) {
  api::ServerGroupOptions o;
  o.Name = "a<b>&\"c\"\\\n\t\x01\u2028é";
  EXPECT_EQ(encodeOk(o), R"({"name":"a\u003cb\u003e\u0026\"c\"\\\n\t\u0001\u2028é"})");
  o.Name = std::string("bad\xff\xc3");
  EXPECT_EQ(encodeOk(o), R"({"name":"bad\ufffd\ufffd"})");
}

TEST(RecordEncode, BareArrayBodies) {
  std::vector<api::LoadBalancerNode> nodes{{"srv-1"}, {"srv-2"}};
  EXPECT_EQ(encodeOk(nodes), R"([{"node":"srv-1"},{"node":"srv-2"}])");
  EXPECT_EQ(encodeOk(std::vector<api::LoadBalancerNode>{}), "[]");
}

TEST(RecordPrint, GoStyleWithSecretsMasked) {
  api::UserOptions u{.ID = "usr-1"};
  u.Password = "hunter2";
  u.Name = "Ann";
  EXPECT_EQ(
      api::printRecord(u),
      "{ID:usr-1 Name:Ann EmailAddress:<nil> SSHKey:<nil> Password:<sensitive> PasswordConfirmation:<nil>}");

  api::LoadBalancerOptions lb;
  lb.CertificatePrivateKey = "-----BEGIN PRIVATE KEY-----";
  lb.Policy = api::balancingpolicy::Enum::RoundRobin;
  std::string printed = api::printRecord(lb);
  EXPECT_EQ(printed.find("BEGIN PRIVATE KEY"), std::string::npos);
  EXPECT_NE(printed.find("Policy:round-robin"), std::string::npos);

  api::DatabaseServer db;
  db.AdminPassword = "pw-very-secret";
  db.AllowAccess = {"any", "srv-1"};
  printed = api::printRecord(db);
  EXPECT_EQ(printed.find("pw-very-secret"), std::string::npos);
  EXPECT_NE(printed.find("AllowAccess:[any srv-1]"), std::string::npos);

  api::APIClient c;
  EXPECT_NE(api::printRecord(c).find("Secret: "), std::string::npos);  // nothing to hide
  c.Secret = "s3cr3t";
  EXPECT_EQ(api::printRecord(c).find("s3cr3t"), std::string::npos);
}

}  // namespace
