// The built plug-in driven as Terraform drives it: handshake, AutoMTLS, the go-plugin
// services, signals and crash reports.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "grpc_controller.grpc.pb.h"
#include "grpc_stdio.grpc.pb.h"
#include "health.grpc.pb.h"
#include "plugin_process.h"
#include "tfplugin5.grpc.pb.h"

namespace plugin::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the built binary in child processes and checks it from outside: its handshake line, gRPC
// services, log, exit status and socket file. The fixture gives each test a fresh socket directory
// and deletes it afterwards. launch starts the process and parses its first line; the Handshake
// then feeds a channel on which healthCheck shows that the process serves and shutdown asks it to
// end. Tests that expect no handshake build a PluginProcess directly. waitExit has to come before
// stderrText wherever the whole log matters.
class PluginProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so it needs a writable string, which then holds the
    // real path.
    std::string tmpl = (fs::temp_directory_path() / "kx-plugin-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    socketDir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(socketDir_); }

  Env env(const std::optional<std::string>& clientCert) {
    Env e = terraformEnv(clientCert);
    e["PLUGIN_UNIX_SOCKET_DIR"] = socketDir_;
    return e;
  }

  // Starts the plug-in and reads its handshake.
  std::pair<std::unique_ptr<PluginProcess>, Handshake> launch(const Env& e) {
    auto p = std::make_unique<PluginProcess>(pluginPath(), std::vector<std::string>{}, e);
    auto line = p->readLine();
    // EXPECT rather than ASSERT, since ASSERT can be used only in functions that return void.
    EXPECT_TRUE(line) << p->stderrText();
    auto h = parseHandshake(line.value_or(""));
    EXPECT_TRUE(h) << *line;
    return {std::move(p), h.value_or(Handshake{})};
  }

  // Hands back the status instead of asserting it, because some callers expect to be refused.
  static grpc::Status healthCheck(const std::shared_ptr<grpc::Channel>& ch,
                                  grpc::health::v1::HealthCheckResponse* resp) {
    grpc::health::v1::HealthCheckRequest req;
    req.set_service("plugin");
    return grpc::health::v1::Health::NewStub(ch)->Check(callContext(5s).get(), req, resp);
  }

  // Checks just that the request was answered; callers follow with waitExit to see the process
  // end.
  static void shutdown(const std::shared_ptr<grpc::Channel>& ch) {
    plugin::Empty req, resp;
    EXPECT_TRUE(plugin::GRPCController::NewStub(ch)->Shutdown(callContext().get(), req, &resp).ok());
  }

  fs::path socketDir_;
};

// False for a timeout (nullopt) and for death by a signal, whatever the code.
bool exitedWith(std::optional<int> status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

TEST_F(PluginProcessTest, AutoMTLSHandshakeAdmitsOnlyTerraformsCertificate) {
  auto terraformCert = generateServerCertificate();
  // Made by the same generator as Terraform's certificate, so a refusal can only come from it
  // being a different certificate, not from its form.
  auto strangerCert = generateServerCertificate();
  ASSERT_TRUE(terraformCert && strangerCert);
  auto [p, h] = launch(env(terraformCert->certPEM));

  EXPECT_EQ(h.core, 1);
  // terraformEnv offers versions 6 and 5, and the plug-in must settle on 5.
  EXPECT_EQ(h.app, 5);
  EXPECT_EQ(h.network, "unix");
  EXPECT_EQ(h.protocol, "grpc");
  EXPECT_EQ(fs::path(h.address).parent_path(), socketDir_);
  EXPECT_TRUE(fs::is_socket(h.address));
  // The certificate travels inside a one-line record, so it may hold no newline, and its padding
  // is left off; certificatePEM puts the padding back.
  EXPECT_EQ(h.certBase64.find_first_of("=\n"), std::string::npos);

  // The certificate Terraform will trust: P-256, for localhost, usable as server.
  std::string pem = certificatePEM(h.certBase64);
  // The BIO reads straight from pem without copying, so pem must stay alive and unchanged until
  // the parse is done.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(cert, nullptr);
  EXPECT_EQ(X509_check_host(cert, "localhost", 0, 0, nullptr), 1);
  EXPECT_EQ(X509_check_purpose(cert, X509_PURPOSE_SSL_SERVER, 0), 1);
  // Negative means the start of validity is not in the future. An unreadable time gives 0, which
  // fails here too.
  EXPECT_LT(X509_cmp_current_time(X509_get0_notBefore(cert)), 0);
  X509_free(cert);

  grpc::health::v1::HealthCheckResponse resp;
  // The admitted case stands last because the cases share resp, and the SERVING check after the
  // loop reads what that case received.
  struct Case {
    const char* name;
    std::optional<ServerCertificate> identity;
    bool admitted;
  } cases[] = {{"no certificate", std::nullopt, false},
               {"another certificate", *strangerCert, false},
               {"Terraform's certificate", *terraformCert, true}};
  for (const auto& c : cases) {
    auto status = healthCheck(tlsChannel(h, c.identity), &resp);
    EXPECT_EQ(status.ok(), c.admitted) << c.name << ": " << status.error_message();
  }
  EXPECT_EQ(resp.status(), grpc::health::v1::HealthCheckResponse::SERVING);
  // A plaintext client cannot talk to a TLS plug-in either.
  EXPECT_FALSE(healthCheck(plainChannel(h), &resp).ok());

  shutdown(tlsChannel(h, *terraformCert));
  EXPECT_TRUE(exitedWith(p->waitExit(2s), 0));
  EXPECT_FALSE(fs::exists(h.address));
  // gRPC's own complaints about the refused peers arrive as levelled log lines.
  std::string err = p->stderrText();
  // For every "grpc: " in the log, steps back to the start of its line and wants a level tag
  // there. In "[INFO] x\n[ERROR] grpc: y" the match is at 17 and the newline before it at 8, so
  // the character tested is the bracket at 9. A match on the first line has no newline before it
  // and starts at 0.
  for (size_t at = err.find("grpc: "); at != std::string::npos; at = err.find("grpc: ", at + 1)) {
    size_t lineStart = err.rfind('\n', at);
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    EXPECT_EQ(err[lineStart], '[') << err.substr(lineStart, at - lineStart + 40);
  }
}

TEST_F(PluginProcessTest, PlaintextWithoutClientCertificate) {
  auto [p, h] = launch(env(std::nullopt));
  EXPECT_EQ(h.certBase64, "");
  auto ch = plainChannel(h);

  // Terraform opens the stdio stream first and expects it to stay open; only our own
  // deadline may end it.
  grpc::ClientContext stdioCtx;
  // Kept short because the Read further down waits until this deadline has passed.
  stdioCtx.set_deadline(std::chrono::system_clock::now() + 30ms);
  google::protobuf::Empty empty;
  auto stdio = plugin::GRPCStdio::NewStub(ch)->StreamStdio(&stdioCtx, empty);

  tfplugin5::GetResourceIdentitySchemas::Response identities;
  EXPECT_TRUE(tfplugin5::Provider::NewStub(ch)
                  ->GetResourceIdentitySchemas(callContext().get(), {}, &identities)
                  .ok());
  EXPECT_EQ(identities.identity_schemas_size(), 0);
  tfplugin5::GetFunctions::Response functions;
  EXPECT_TRUE(tfplugin5::Provider::NewStub(ch)->GetFunctions(callContext().get(), {}, &functions).ok());
  EXPECT_EQ(functions.functions_size(), 0);
  tfplugin5::MoveResourceState::Response moved;
  // Unlike the two calls above, which succeed with empty lists, this one has to be refused as
  // unimplemented.
  EXPECT_EQ(tfplugin5::Provider::NewStub(ch)->MoveResourceState(callContext().get(), {}, &moved).error_code(),
            grpc::StatusCode::UNIMPLEMENTED);

  // Beyond gRPC's 4 MiB default: Terraform's states can be large.
  tfplugin5::ValidateResourceTypeConfig::Request big;
  // The diagnostic names this unknown type, which shows that the request of 8 << 20 = 8388608
  // bytes was received and parsed.
  big.set_type_name("kestrane_nonexistent");
  big.mutable_config()->set_msgpack(std::string(8 << 20, 'x'));
  tfplugin5::ValidateResourceTypeConfig::Response answer;
  ASSERT_TRUE(
      tfplugin5::Provider::NewStub(ch)->ValidateResourceTypeConfig(callContext().get(), big, &answer).ok());
  ASSERT_EQ(answer.diagnostics_size(), 1);
  EXPECT_EQ(answer.diagnostics(0).severity(), tfplugin5::Diagnostic::ERROR);
  EXPECT_NE(answer.diagnostics(0).detail().find("kestrane_nonexistent"), std::string::npos);

  plugin::StdioData data;
  EXPECT_FALSE(stdio->Read(&data));
  // The status tells who ended the stream: had the plug-in closed it, the code would be OK or some
  // other error rather than the client's own deadline.
  EXPECT_EQ(stdio->Finish().error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);

  auto started = std::chrono::steady_clock::now();
  shutdown(ch);
  EXPECT_TRUE(exitedWith(p->waitExit(2s), 0));
  // Tighter than the 2 s allowed to waitExit: the process must end promptly even though a client
  // had held a stream open.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

TEST_F(PluginProcessTest, RunByHandItSaysItIsAPluginAndExits1) {
  // Both ways of lacking the cookie: not set at all, and set to another value.
  for (std::optional<std::string> cookie :
       {std::optional<std::string>{}, std::optional<std::string>{"wrong"}}) {
    Env e = env(std::nullopt);
    e[kMagicCookieKey] = cookie;
    PluginProcess p(pluginPath(), {}, e);
    // readLine gives nullopt on end-of-file as well as on timeout, so the exit check below is
    // needed to show that the process ended by itself.
    EXPECT_EQ(p.readLine(5s), std::nullopt);
    EXPECT_TRUE(exitedWith(p.waitExit(), 1));
    EXPECT_EQ(p.stderrText(), kNotAPluginMessage);
  }
  EXPECT_TRUE(fs::is_empty(socketDir_));
}

TEST_F(PluginProcessTest, InterruptIsIgnoredTerminateEndsAndRemovesSocket) {
  auto [p, h] = launch(env(std::nullopt));
  ASSERT_EQ(::kill(p->pid(), SIGINT), 0);
  grpc::health::v1::HealthCheckResponse resp;
  // kill reports merely that the signal was sent; this answer shows that the plug-in still serves
  // afterwards.
  EXPECT_TRUE(healthCheck(plainChannel(h), &resp).ok());
  ASSERT_EQ(::kill(p->pid(), SIGTERM), 0);
  EXPECT_TRUE(exitedWith(p->waitExit(2s), 0));
  EXPECT_FALSE(fs::exists(h.address));
}

// The handshake goes out before the server has started: a stop at once must still end
// cleanly, however the two race (a few starts, as one alone rarely hits the window).
TEST_F(PluginProcessTest, TerminateRightAfterTheHandshakeEndsCleanly) {
  auto terraformCert = generateServerCertificate();
  ASSERT_TRUE(terraformCert);
  for (int start = 0; start < 8; ++start) {
    auto [p, h] = launch(env(terraformCert->certPEM));
    // Sent as soon as launch has read the line, with no call in between, since waiting for an
    // answer would prove the server started and close the window.
    ASSERT_EQ(::kill(p->pid(), SIGTERM), 0);
    EXPECT_TRUE(exitedWith(p->waitExit(5s), 0)) << "start " << start << ": " << p->stderrText();
    EXPECT_FALSE(fs::exists(h.address));
  }
}

TEST_F(PluginProcessTest, FatalSignalWritesPanicReportAndRemovesSocket) {
  auto [p, h] = launch(env(std::nullopt));
  ASSERT_EQ(::kill(p->pid(), SIGSEGV), 0);
  auto status = p->waitExit(5s);
  ASSERT_TRUE(status);
  // After writing its report the process must still die of the signal itself, so that its parent
  // sees a crash and not an ordinary exit code.
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV);
  std::string err = p->stderrText();
  // Terraform finds the report by its "panic:" line, which follows the version line.
  EXPECT_TRUE(err.starts_with("[INFO] terraform-provider-kestrane v" KESTRANE_PROVIDER_VERSION
                              "\npanic: fatal signal SIGSEGV"))
      << err;
  EXPECT_NE(err.find("stack trace:\n"), std::string::npos);
  // At least one frame must name the binary, so a heading with no trace below it does not pass.
  EXPECT_NE(err.find("terraform-provider-kestrane("), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(h.address));
}

TEST_F(PluginProcessTest, FallsBackToLoopbackTCPWithinThePortRange) {
  Env e = env(std::nullopt);
  // A socket cannot be created in a directory that does not exist, which forces the fallback to
  // TCP.
  e["PLUGIN_UNIX_SOCKET_DIR"] = (socketDir_ / "missing").string();
  // Hold the first port of the range so the plug-in must skip it.
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  // The port in sa is still 0, so the kernel picks a free one, and getsockname then reads back
  // which.
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&sa), &len), 0);
  const int held = ntohs(sa.sin_port);
  e["PLUGIN_MIN_PORT"] = std::to_string(held);
  // The range holds 21 ports, of which the first is taken until the handshake has been read.
  e["PLUGIN_MAX_PORT"] = std::to_string(held + 20);

  auto [p, h] = launch(e);
  ::close(holder);
  EXPECT_EQ(h.network, "tcp");
  ASSERT_EQ(h.address.rfind("127.0.0.1:", 0), 0);
  int port = std::atoi(h.address.c_str() + 10);
  EXPECT_GT(port, held);
  EXPECT_LE(port, held + 20);
  grpc::health::v1::HealthCheckResponse resp;
  EXPECT_TRUE(healthCheck(plainChannel(h), &resp).ok());
  shutdown(plainChannel(h));
  EXPECT_TRUE(exitedWith(p->waitExit(2s), 0));
  EXPECT_NE(p->stderrText().find("[WARN] "), std::string::npos);
}

TEST_F(PluginProcessTest, FailureToServeIsOneStandardLogLineAndExit1) {
  Env e = env(std::nullopt);
  e["PLUGIN_UNIX_SOCKET_DIR"] = (socketDir_ / "missing").string();
  // A minimum above the maximum leaves an empty range, so TCP fails too without any port having to
  // be occupied.
  e["PLUGIN_MIN_PORT"] = "2";
  e["PLUGIN_MAX_PORT"] = "1";
  PluginProcess p(pluginPath(), {}, e);
  EXPECT_EQ(p.readLine(5s), std::nullopt);
  EXPECT_TRUE(exitedWith(p.waitExit(), 1));
  std::string err = p.stderrText();
  // The search starts before the final newline, to find the one that ends the line above: in
  // "a\nb\n" it starts at 2, finds 1 and leaves "b\n". With a single line nothing is found, and
  // npos + 1 wraps to 0, which keeps the whole text.
  std::string last = err.substr(err.rfind('\n', err.size() - 2) + 1);
  EXPECT_TRUE(std::regex_match(
      last, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} no free loopback port between 2 and 1\n)")))
      << err;
}

TEST_F(PluginProcessTest, DebugModePrintsReattachInstructionsAndServesUntilInterrupted) {
  Env e = env(std::nullopt);
  // Debug mode is started by hand, so it must work without the cookie.
  e[kMagicCookieKey] = std::nullopt;
  e["PLUGIN_CLIENT_CERT"] = "ignored in debug mode";
  PluginProcess p(pluginPath(), {"-debug"}, e);
  EXPECT_EQ(p.readLine(),
            "Provider started. To attach Terraform CLI, set the TF_REATTACH_PROVIDERS environment "
            "variable with the following:\n");
  EXPECT_EQ(p.readLine(), "\n");
  auto line = p.readLine();
  ASSERT_TRUE(line);
  EXPECT_EQ(p.readLine(), "\n");
  const std::string prefix = "\tTF_REATTACH_PROVIDERS='";
  ASSERT_EQ(line->rfind(prefix, 0), 0) << *line;
  // Drops the prefix in front and two characters behind, the closing quote and the newline.
  std::string json = line->substr(prefix.size(), line->size() - prefix.size() - 2);
  const std::string addrKey = "\"String\":\"";
  auto at = json.find(addrKey);
  ASSERT_NE(at, std::string::npos);
  // The remaining fields keep their defaults, as a plaintext channel needs just the network and
  // the address.
  Handshake h{"unix",
              json.substr(at + addrKey.size(), json.find('"', at + addrKey.size()) - at - addrKey.size())};
  // The trailing comma keeps process id 12 from matching 123.
  EXPECT_NE(json.find("\"Pid\":" + std::to_string(p.pid()) + ","), std::string::npos) << json;

  grpc::health::v1::HealthCheckResponse resp;
  EXPECT_TRUE(healthCheck(plainChannel(h), &resp).ok());
  // Here an interrupt ends the process, whereas one started by Terraform ignores it.
  ASSERT_EQ(::kill(p.pid(), SIGINT), 0);
  EXPECT_TRUE(exitedWith(p.waitExit(2s), 0));
  EXPECT_FALSE(fs::exists(h.address));
}

}  // namespace
}  // namespace plugin::testing
