// A cloud IP mapped onto a load balancer in front of two servers, through the real CLI:
// one create/update/import/drift/destroy cycle with the steps grouped, since every create
// and delete waits at least ten seconds; and what validation refuses.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "harness.h"
#include "sim/tls.h"

namespace e2e {
namespace {

// Renders a Terraform configuration from a small settings struct and runs it through the CLI
// against the simulator. The fixture makes a certificate and key for each test and writes them
// into the workspace, where the configuration reads them with file(). The lifecycle test changes
// one Settings object step by step, so each step starts from the state and cloud objects the
// previous one left. After most steps it checks that a new plan is empty, then compares the
// Terraform state with the simulator's records. The second test only validates a faulty
// configuration.
struct Certificate {
  std::string pem, key;
};

// A fresh self-signed certificate and its PKCS#8 private key.
Certificate makeCertificate() {
  auto made = sim::makeSelfSigned();
  // An empty result signals failure; SetUp stops the test when the key is empty.
  if (!made) return {};
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  // No cipher and no passphrase are given, so the key is written unencrypted and can be used
  // straight from the file.
  PEM_write_bio_PrivateKey(bio.get(), made->key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, which has no terminating zero. The length is
  // therefore needed, and the text is copied before the BIO is freed on return.
  long len = BIO_get_mem_data(bio.get(), &data);
  return {made->certificatePEM, std::string(data, static_cast<std::size_t>(len))};
}

// Gives the form in which the state keeps the certificate and key: 20 digest bytes as 40 lowercase
// hex digits. The padding matters, since a byte of 10 must become "0a" and not "a".
std::string sha1Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha1(), nullptr);
  std::string out;
  for (unsigned int i = 0; i < n; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

// The Base64 lines of a PEM text: any of them showing up means the text leaked.
std::vector<std::string> pemBodyLines(const std::string& pem) {
  std::vector<std::string> out;
  std::istringstream in(pem);
  // The BEGIN and END marker lines are left out, because they hold no key material.
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && !line.starts_with("-----")) out.push_back(line);
  return out;
}

// An unreadable file gives an empty string, in which no key could be found. That is why the test
// first looks for a known request in the trace.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The defaults describe the first step of the lifecycle. `target` and `nodes` are pasted in as
// bare HCL expressions, so they can refer to other resources, and Terraform then creates those
// first.
struct Settings {
  bool locked = true;
  bool certificate = true;  // else ACME domains
  std::string target = "kestrane_load_balancer.lb.id";
  // Each entry is "incoming outgoing": "80 8080" maps port 80 to 8080.
  std::vector<std::string> translators = {"80 8080", "443 8443"};
  // Each entry is "protocol in out", separated by spaces.
  std::vector<std::string> listeners = {"https 443 8443", "http 80 8080"};
  std::string nodes = "kestrane_server.web[*].id";
};

std::string config(const Settings& s) {
  std::string lb = R"(
resource "kestrane_server" "web" {
  count = 2
  name  = "web-${count.index}"
  image = "img-3ikco"
  type  = "1gb.ssd"
}

resource "kestrane_load_balancer" "lb" {
  name   = "front"
  policy = "round-robin"
  nodes  = )" + s.nodes +
                   R"(
  locked = )" + std::string(s.locked ? "true" : "false") +
                   "\n";
  // Only one of the two forms is written, because the provider refuses domains together with
  // certificate_pem, as the validation test shows.
  lb += s.certificate ? "  certificate_pem         = file(\"${path.module}/cert.pem\")\n"
                        "  certificate_private_key = file(\"${path.module}/key.pem\")\n"
                      : "  domains = [\"www.example.com\"]\n";
  for (const auto& l : s.listeners) {
    // Splits on whitespace, so "https 443 8443" gives protocol https, in 443 and out 8443.
    std::istringstream f(l);
    std::string protocol, in, out;
    f >> protocol >> in >> out;
    lb += "  listener {\n    protocol = \"" + protocol + "\"\n    in = " + in + "\n    out = " + out +
          "\n  }\n";
  }
  // No thresholds are set here, and no timeout in the listeners, so the lifecycle test can check
  // the defaults read back from the cloud.
  lb += "  healthcheck {\n    type    = \"http\"\n    port    = 8080\n    request = \"/health\"\n  }\n}\n";
  std::string ip =
      "\nresource \"kestrane_cloudip\" \"ip\" {\n  name   = \"front\"\n  target = " + s.target + "\n";
  for (const auto& t : s.translators) {
    std::istringstream f(t);
    std::string in, out;
    f >> in >> out;
    ip += "  port_translator {\n    protocol = \"tcp\"\n    incoming = " + in + "\n    outgoing = " + out +
          "\n  }\n";
  }
  return lb + ip + "}\n";
}

class CloudIPLoadBalancerE2E : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    cert_ = makeCertificate();
    ASSERT_FALSE(cert_.key.empty());
    // The file names must match those in the file() calls that config() writes.
    ws_.writeFile("cert.pem", cert_.pem);
    ws_.writeFile("key.pem", cert_.key);
  }

  // The second plan shows that what the provider reads back agrees with the configuration. `step`
  // names the stage in a failure message, since many stages share this helper.
  void applyThenPlanIsEmpty(const Settings& s, const std::string& step) {
    ws_.writeConfig(config(s));
    auto apply = ws_.apply();
    ASSERT_EQ(apply.exitCode, 0) << step << "\n" << apply.all();
    auto plan = ws_.plan();
    EXPECT_EQ(planOutcome(plan), PlanOutcome::NoChanges) << step << "\n" << plan.all();
  }

  nlohmann::json values(const std::string& address) const { return resourceValues(showJSON(ws_), address); }

  // Searches line by line, because a log or JSON may escape the line breaks, and a search for the
  // whole PEM text would then miss the key.
  void expectNoKeyIn(const std::string& text, const std::string& where) const {
    for (const auto& line : pemBodyLines(cert_.key))
      EXPECT_EQ(text.find(line), std::string::npos) << "private key text in " << where;
  }

  // Calls the simulator's API directly with a token of its own, so the Terraform state still says
  // the address is mapped.
  void unmapBehindTheBack(const std::string& id) const {
    auto token = sim_->issueToken("cli-dw8vk");
    ASSERT_TRUE(token.has_value());
    httplib::Client c("127.0.0.1", sim_->port());
    auto res = c.Post(("/1.0/cloud_ips/" + id + "/unmap").c_str(), {{"Authorization", "Bearer " + *token}},
                      "", "application/json");
    ASSERT_TRUE(res);
    ASSERT_LT(res->status, 300) << res->body;
  }

  Certificate cert_;
};

TEST_F(CloudIPLoadBalancerE2E, MappedBalancerLifecycleImportDriftAndDestroy) {
  Settings s;
  ws_.writeConfig(config(s));

  // The first plan and apply at TRACE: the private key leaves the provider only in the
  // create request, and the state keeps its digest.
  const std::string logPath = ws_.dir() + "/trace.log";
  ws_.env["TF_LOG"] = "TRACE";
  ws_.env["TF_LOG_PATH"] = logPath;
  // The plan is saved so that the same plan can be shown as JSON and then applied.
  auto planned = ws_.run({"plan", "-no-color", "-out=create.tfplan"});
  ASSERT_EQ(planned.exitCode, 0) << planned.all();
  auto planJSON = ws_.run({"show", "-json", "create.tfplan"});
  ASSERT_EQ(planJSON.exitCode, 0) << planJSON.all();
  auto created = ws_.apply({"create.tfplan"});
  ASSERT_EQ(created.exitCode, 0) << created.all();
  // Tracing ends here, so the log covers only the saved plan, its display and its apply.
  ws_.env.erase("TF_LOG");
  ws_.env.erase("TF_LOG_PATH");
  const std::string trace = readFile(logPath);
  ASSERT_NE(trace.find("POST /1.0/load_balancers"), std::string::npos) << "the trace holds the requests";
  expectNoKeyIn(trace, "the TRACE log");
  expectNoKeyIn(planned.all() + created.all(), "the CLI output");
  expectNoKeyIn(planJSON.out, "the plan JSON");
  expectNoKeyIn(readFile(ws_.dir() + "/terraform.tfstate"), "the state");
  // The configuration supplies the full PEM texts while the state holds digests, so an empty plan
  // shows that the provider treats the two as equal.
  auto replan = ws_.plan();
  EXPECT_EQ(planOutcome(replan), PlanOutcome::NoChanges) << replan.all();

  const auto lb = values("kestrane_load_balancer.lb");
  const auto ip = values("kestrane_cloudip.ip");
  const std::string lbId = lb.value("id", ""), ipId = ip.value("id", "");
  // rfind with position 0 can match only at the start, so this is a prefix test.
  ASSERT_EQ(lbId.rfind("lba-", 0), 0u) << lb.dump();
  EXPECT_EQ(lb["certificate_private_key"], sha1Hex(cert_.key));
  EXPECT_EQ(lb["certificate_pem"], sha1Hex(cert_.pem));
  EXPECT_EQ(lb["locked"], true);
  EXPECT_EQ(lb["status"], "active");
  EXPECT_EQ(lb["nodes"].size(), 2u);
  EXPECT_EQ(lb["healthcheck"][0]["threshold_up"], 3);  // the cloud's default, read back
  for (const auto& l : lb["listener"]) EXPECT_EQ(l["timeout"], 50000) << l.dump();
  EXPECT_EQ(ip["target"], lbId);
  EXPECT_EQ(ip["status"], "mapped");
  EXPECT_EQ(ip["port_translator"].size(), 2u);
  // The simulator's record of the balancer must not hold the key either.
  EXPECT_EQ(sim_->object("load_balancers", lbId)->dump().find("PRIVATE KEY"), std::string::npos);

  // Remap onto a server's interface and change the translators; then remove them all.
  s.target = "kestrane_server.web[0].interface";
  // Port 80 keeps its translator, while the one for 443 gives way to one for 22.
  s.translators = {"80 8080", "22 2222"};
  applyThenPlanIsEmpty(s, "remap");
  const std::string iface = values("kestrane_server.web[0]").value("interface", "");
  ASSERT_EQ(iface.rfind("int-", 0), 0u);
  EXPECT_EQ(values("kestrane_cloudip.ip")["target"], iface);
  EXPECT_EQ((*sim_->object("cloud_ips", ipId))["port_translators"].size(), 2u);
  s.translators.clear();
  applyThenPlanIsEmpty(s, "remove every port translator");
  EXPECT_EQ((*sim_->object("cloud_ips", ipId))["port_translators"], nlohmann::json::array());
  // An explicit empty list, so the attribute stays in the configuration and asks for no nodes.
  s.nodes = "[]";
  applyThenPlanIsEmpty(s, "take every node off the balancer");
  EXPECT_EQ((*sim_->object("load_balancers", lbId))["_nodes"], nlohmann::json::array());
  EXPECT_EQ(values("kestrane_load_balancer.lb")["nodes"], nlohmann::json::array());

  // Unlock, change the listeners, and trade the uploaded certificate for ACME domains.
  s.locked = false;
  s.certificate = false;
  // The https listener stays and the http one is replaced by tcp on port 22.
  s.listeners = {"https 443 8443", "tcp 22 22"};
  applyThenPlanIsEmpty(s, "unlock, listeners, domains");
  const auto changed = values("kestrane_load_balancer.lb");
  EXPECT_EQ(changed["locked"], false);
  EXPECT_EQ(changed["domains"], nlohmann::json::array({"www.example.com"}));
  const nlohmann::json stored = *sim_->object("load_balancers", lbId);
  std::vector<int> ports;
  for (const auto& l : stored["listeners"]) ports.push_back(l["in"]);
  // Sorted so that the check does not depend on the order in which the listeners are stored.
  std::ranges::sort(ports);
  EXPECT_EQ(ports, (std::vector<int>{22, 443}));
  // The certificate must be gone from the cloud's record as well as from the configuration.
  EXPECT_EQ(stored["certificate"], nullptr);

  // Import by identifier, then an empty plan.
  ASSERT_EQ(ws_.run({"state", "rm", "kestrane_load_balancer.lb", "kestrane_cloudip.ip"}).exitCode, 0);
  // `state rm` only makes Terraform forget the two resources; the objects live on, so the
  // identifiers noted after the first apply still lead to them. The servers stay in the state.
  for (const auto& [address, id] :
       {std::pair{"kestrane_load_balancer.lb", lbId}, std::pair{"kestrane_cloudip.ip", ipId}}) {
    auto imported = ws_.run({"import", "-input=false", "-no-color", address, id});
    ASSERT_EQ(imported.exitCode, 0) << imported.all();
  }
  auto afterImport = ws_.plan();
  EXPECT_EQ(planOutcome(afterImport), PlanOutcome::NoChanges) << afterImport.all();

  // Unmapped behind Terraform's back: the next plan maps it again.
  unmapBehindTheBack(ipId);
  auto drift = ws_.plan();
  EXPECT_EQ(planOutcome(drift), PlanOutcome::Changes) << drift.all();
  EXPECT_NE(drift.out.find("kestrane_cloudip.ip will be updated in-place"), std::string::npos) << drift.all();
  applyThenPlanIsEmpty(s, "map again");
  EXPECT_EQ(values("kestrane_cloudip.ip")["status"], "mapped");

  auto destroyed = ws_.destroy();
  ASSERT_EQ(destroyed.exitCode, 0) << destroyed.all();
  // The two kinds end differently: the address's record disappears, while the balancer's remains
  // with the status deleted.
  EXPECT_FALSE(sim_->object("cloud_ips", ipId).has_value());
  EXPECT_EQ((*sim_->object("load_balancers", lbId))["status"], "deleted");
}

// The certificate file exists thanks to SetUp, so file() succeeds and the errors come from the
// provider's own checks.
TEST_F(CloudIPLoadBalancerE2E, ValidateRefusesTheConflictPairAndBadPatterns) {
  ws_.writeConfig(R"(
resource "kestrane_load_balancer" "lb" {
  domains         = ["www.example.com"]
  certificate_pem = file("${path.module}/cert.pem")
  listener {
    protocol = "https"
    in       = 443
    out      = 8443
  }
  healthcheck {
    type = "http"
    port = 8080
  }
}

resource "kestrane_cloudip" "ip" {
  target      = "srv-abcde"
  reverse_dns = "Not_A_Name"
}
)");
  auto validated = ws_.run({"validate", "-no-color"});
  EXPECT_NE(validated.exitCode, 0);
  const std::string text = validated.all();
  // All the messages must appear in one run. The single bad target accounts for four of them, one
  // for each kind of identifier it could have been.
  for (const char* expected :
       {"\"domains\": conflicts with certificate_pem", "must by a valid server interface ID",
        "must be a valid load balancer ID", "must be a valid database server ID",
        "must be a valid server group ID", "invalid value for reverse_dns (must be a valid DNS name)"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

}  // namespace
}  // namespace e2e
