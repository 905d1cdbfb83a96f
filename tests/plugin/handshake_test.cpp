// Start-up pieces: protocol negotiation, socket placement, the handshake and reattach
// texts, the command line, and the generated certificate.
#include "plugin/handshake.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <filesystem>

#include "common/base64.h"
#include "plugin/auto_mtls.h"
#include "plugin/command_line.h"
#include "plugin/reattach.h"

namespace plugin {
namespace {

TEST(Handshake, NegotiatesFiveWheneverOffered) {
  for (const char* offer : {"5", "6,5", "5,6", " 6 , 5 ", "4,5,6"})
    EXPECT_EQ(negotiateProtocolVersion(offer), 5) << offer;
  // Without 5 the client gets 5 anyway and reports the mismatch itself.
  for (const char* offer : {"6", "", "55", "x"}) EXPECT_EQ(negotiateProtocolVersion(offer), 5) << offer;
}

TEST(Handshake, LineHasSixFieldsAndEndsInNewline) {
  EXPECT_EQ(handshakeLine(5, {"unix", "/tmp/pluginAbc123"}, ""), "1|5|unix|/tmp/pluginAbc123|grpc|\n");
  EXPECT_EQ(handshakeLine(5, {"tcp", "127.0.0.1:10001"}, "MIIB"), "1|5|tcp|127.0.0.1:10001|grpc|MIIB\n");
}

TEST(Handshake, SocketDirectoryPrefersPluginDirThenTmpdir) {
  const char* savedDir = std::getenv("PLUGIN_UNIX_SOCKET_DIR");
  const char* savedTmp = std::getenv("TMPDIR");
  std::string keepDir = savedDir ? savedDir : "", keepTmp = savedTmp ? savedTmp : "";
  ::setenv("PLUGIN_UNIX_SOCKET_DIR", "/a", 1);
  ::setenv("TMPDIR", "/b", 1);
  EXPECT_EQ(socketDirectory(), "/a");
  ::setenv("PLUGIN_UNIX_SOCKET_DIR", "", 1);
  EXPECT_EQ(socketDirectory(), "/b");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(socketDirectory(), "/tmp");
  savedDir ? ::setenv("PLUGIN_UNIX_SOCKET_DIR", keepDir.c_str(), 1) : ::unsetenv("PLUGIN_UNIX_SOCKET_DIR");
  savedTmp ? ::setenv("TMPDIR", keepTmp.c_str(), 1) : ::unsetenv("TMPDIR");
}

TEST(Handshake, UnixListenerIsFreshAndTakesItsSocketAlong) {
  auto a = listenUnix("/tmp");
  auto b = listenUnix("/tmp/");
  ASSERT_TRUE(a && b);
  const std::string path = a->address().address;
  EXPECT_EQ(a->address().network, "unix");
  EXPECT_EQ(path.rfind("/tmp/plugin", 0), 0u);
  EXPECT_NE(path, b->address().address);
  EXPECT_TRUE(std::filesystem::is_socket(path));
  using std::filesystem::perms;
  EXPECT_EQ(std::filesystem::status(path).permissions() & perms::all, perms::owner_read | perms::owner_write);
  { Listener gone = std::move(*a); }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(listenUnix("/tmp/" + std::string(120, 'd')));
  EXPECT_FALSE(listenUnix("/nonexistent-dir"));
}

TEST(Reattach, InstructionsQuoteTheJSONForTheShell) {
  ListenAddress addr{"unix", "/tmp/it's"};
  EXPECT_EQ(reattachJSON("registry.terraform.io/kestrane/kestrane", 42, addr),
            R"({"registry.terraform.io/kestrane/kestrane":{"Protocol":"grpc","ProtocolVersion":5,"Pid":42,)"
            R"("Test":true,"Addr":{"Network":"unix","String":"/tmp/it's"}}})");
  EXPECT_EQ(
      reattachInstructions("h/k/k", 7, addr),
      "Provider started. To attach Terraform CLI, set the TF_REATTACH_PROVIDERS environment variable with "
      "the following:\n\n\tTF_REATTACH_PROVIDERS='{\"h/k/k\":{\"Protocol\":\"grpc\",\"ProtocolVersion\":5,"
      "\"Pid\":7,\"Test\":true,\"Addr\":{\"Network\":\"unix\",\"String\":\"/tmp/it'\"'\"'s\"}}}'\n\n");
}

TEST(CommandLine, FollowsGoFlagRules) {
  const std::string usageText = "Usage of prog:\n  -debug\n    \tStart provider in debug mode.\n";
  EXPECT_EQ(usage("prog"), usageText);
  struct Case {
    std::vector<std::string> args;
    std::optional<bool> debug;  // nullopt: a usage error
  } cases[] = {
      {{}, false},
      {{"-debug"}, true},
      {{"--debug"}, true},
      {{"-debug=false"}, false},
      {{"-debug=T"}, true},
      {{"stray", "-debug"}, false},  // flags end at the first argument
      {{"--", "-debug"}, false},
      {{"-debug=maybe"}, std::nullopt},
      {{"-verbose"}, std::nullopt},
      {{"---debug"}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parseCommandLine("prog", c.args);
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    if (c.debug) {
      ASSERT_TRUE(std::holds_alternative<ServeOptions>(parsed)) << label;
      EXPECT_EQ(std::get<ServeOptions>(parsed).debug, *c.debug) << label;
    } else {
      ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << label;
      const auto& msg = std::get<UsageError>(parsed).message;
      EXPECT_TRUE(msg.ends_with(usageText)) << msg;
    }
  }
  EXPECT_EQ(std::get<UsageError>(parseCommandLine("prog", {"-verbose"})).message,
            "flag provided but not defined: -verbose\n" + usageText);
  EXPECT_TRUE(std::holds_alternative<HelpRequested>(parseCommandLine("prog", {"-h"})));
}

TEST(AutoMTLS, Base64IsStandardWithoutPadding) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""},        {"f", "Zg"},        {"fo", "Zm8"},
               {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"\xfb\xff", "+/8"}};
  for (const auto& c : cases) EXPECT_EQ(kx::base64EncodeRaw(c.in), c.out) << c.in;
}

TEST(AutoMTLS, CertificateIsAFreshSelfSignedP256LocalhostCA) {
  auto a = generateServerCertificate();
  auto b = generateServerCertificate();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->certDER, b->certDER);
  EXPECT_EQ(a->keyPEM.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);

  const unsigned char* p = reinterpret_cast<const unsigned char*>(a->certDER.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(a->certDER.size()));
  ASSERT_NE(cert, nullptr);
  EVP_PKEY* pub = X509_get0_pubkey(cert);
  char group[32] = {};
  size_t len = 0;
  EXPECT_EQ(EVP_PKEY_get_utf8_string_param(pub, "group", group, sizeof group, &len), 1);
  EXPECT_STREQ(group, "prime256v1");
  EXPECT_EQ(X509_verify(cert, pub), 1);  // self-signed
  EXPECT_EQ(X509_check_host(cert, "localhost", 0, 0, nullptr), 1);
  EXPECT_EQ(X509_check_ca(cert), 1);
  EXPECT_EQ(X509_check_purpose(cert, X509_PURPOSE_SSL_SERVER, 0), 1);
  EXPECT_EQ(X509_check_purpose(cert, X509_PURPOSE_SSL_CLIENT, 0), 1);
  // Valid from before now, to allow for clock skew between Terraform and the plug-in.
  time_t almostNow = std::time(nullptr) - 25;
  EXPECT_LT(X509_cmp_time(X509_get0_notBefore(cert), &almostNow), 0);
  time_t inTenYears = std::time(nullptr) + 10L * 365 * 24 * 3600;
  EXPECT_GT(X509_cmp_time(X509_get0_notAfter(cert), &inTenYears), 0);
  X509_free(cert);

  // The PEM pair belongs together.
  BIO* kb = BIO_new_mem_buf(a->keyPEM.data(), static_cast<int>(a->keyPEM.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
  BIO* cb = BIO_new_mem_buf(a->certPEM.data(), static_cast<int>(a->certPEM.size()));
  X509* pemCert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
  ASSERT_TRUE(key && pemCert);
  EXPECT_EQ(X509_check_private_key(pemCert, key), 1);
  EVP_PKEY_free(key);
  X509_free(pemCert);
  BIO_free(kb);
  BIO_free(cb);
}

}  // namespace
}  // namespace plugin
