// Every resource imported into a fresh state with `import {}` blocks: the configuration the CLI
// generates from the imported state (with the server's sensitive user data filled in, as its
// user must) validates, and a plan against it shows no changes.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "fixture.h"

namespace e2e {
namespace {

// One object of every resource, with the forms people write: a server from an image (with user
// data, of which the state keeps only a digest) and one booted from a volume, a data volume,
// groups, firewall, load balancer, cloud IP, database, container, API client, config map.
constexpr const char* kStack = R"(
resource "kestrane_server" "img" {
  name      = "from-image"
  image     = "img-3ikco"
  type      = "typ-wusvn"
  user_data = "#cloud-config\n"
}
resource "kestrane_volume" "boot" {
  name  = "boot"
  image = "img-3ikco"
  size  = 20480
}
resource "kestrane_server" "vol" {
  name   = "from-volume"
  volume = kestrane_volume.boot.id
  type   = "typ-wusvn"
}
resource "kestrane_volume" "data" {
  name            = "data"
  size            = 2048
  filesystem_type = "ext4"
  server          = kestrane_server.img.id
}
resource "kestrane_server_group" "web" {
  name        = "web"
  description = "front end"
}
resource "kestrane_server_group_membership" "web" {
  group   = kestrane_server_group.web.id
  servers = [kestrane_server.img.id]
}
resource "kestrane_firewall_policy" "web" {
  name         = "web"
  server_group = kestrane_server_group.web.id
}
resource "kestrane_firewall_rule" "ssh" {
  firewall_policy  = kestrane_firewall_policy.web.id
  protocol         = "tcp"
  source           = "any"
  destination_port = "22"
}
resource "kestrane_load_balancer" "web" {
  name  = "web"
  nodes = [kestrane_server.img.id]
  listener {
    protocol = "http"
    in       = 80
    out      = 8080
  }
  healthcheck {
    type = "tcp"
    port = 8080
  }
}
resource "kestrane_cloudip" "web" {
  name   = "www"
  target = kestrane_load_balancer.web.id
}
resource "kestrane_database_server" "orders" {
  name             = "orders"
  database_engine  = "postgresql"
  database_version = "14"
  database_type    = "dbt-12345"
  allow_access     = [kestrane_server_group.web.id]
}
resource "kestrane_coffra_container" "files" {
  name = "files"
}
resource "kestrane_api_client" "ci" {
  name = "ci"
}
resource "kestrane_config_map" "app" {
  name = "settings"
  data = { web = jsonencode({ listen = 8080 }) }
}
)";

class ImportGeneratedE2E : public SimTest {};

TEST_F(ImportGeneratedE2E, EveryResourceImportsIntoAConfigurationThatPlansClean) {
  ws_.writeConfig(kStack);
  auto created = ws_.apply();
  ASSERT_EQ(created.exitCode, 0) << created.all();

  auto shown = ws_.run({"show", "-json"});
  auto doc = nlohmann::json::parse(shown.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << shown.all();
  std::string imports;
  size_t count = 0;
  for (const auto& res : doc["values"]["root_module"]["resources"]) {
    const auto& values = res["values"];
    // A membership is imported as GROUP/SERVER/..., not by its own state identifier.
    std::string id = values["id"].get<std::string>();
    if (res["type"] == "kestrane_server_group_membership") {
      id = values["group"].get<std::string>();
      for (const auto& server : values["servers"]) id += "/" + server.get<std::string>();
    }
    imports += "import {\n  to = " + res["address"].get<std::string>() + "\n  id = \"" + id + "\"\n}\n";
    ++count;
  }
  ASSERT_EQ(count, 14u) << shown.out;

  Workspace fresh;
  pointAt(fresh);
  fresh.writeConfig(imports);
  auto generated = fresh.run({"plan", "-no-color", "-input=false", "-generate-config-out=generated.tf"});
  ASSERT_EQ(generated.exitCode, 0) << generated.all();
  std::ifstream in(fresh.dir() + "/generated.tf");
  std::stringstream generatedText;
  generatedText << in.rdbuf();
  // Sensitive values are not written out: the server's user_data comes as null, which would
  // clear it. Its digest, as the state holds it, stands for the user data the server has.
  std::string digest;
  for (const auto& res : doc["values"]["root_module"]["resources"])
    if (res["address"] == "kestrane_server.img") digest = res["values"]["user_data"].get<std::string>();
  const std::string imgBlock = R"(resource "kestrane_server" "img" {)";
  std::string text = generatedText.str();
  const auto block = text.find(imgBlock);
  ASSERT_NE(block, std::string::npos) << text;
  const std::regex nullUserData(R"re(user_data\s*=\s*null\s*# sensitive)re");
  std::smatch m;
  const std::string rest = text.substr(block);
  ASSERT_TRUE(std::regex_search(rest, m, nullUserData)) << text;
  text.replace(block + m.position(0), m.length(0), "user_data = \"" + digest + "\"");
  fresh.writeFile("generated.tf", text);

  auto validated = fresh.run({"validate", "-no-color"});
  ASSERT_EQ(validated.exitCode, 0) << validated.all() << "\n" << text;
  auto imported = fresh.apply();
  ASSERT_EQ(imported.exitCode, 0) << imported.all() << "\n" << text;
  EXPECT_NE(imported.out.find("14 imported, 0 added, 0 changed, 0 destroyed"), std::string::npos)
      << imported.all();
  auto replan = fresh.plan();
  EXPECT_EQ(replan.exitCode, 0) << replan.all() << "\n" << text;
}

}  // namespace
}  // namespace e2e
