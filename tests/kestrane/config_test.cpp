/*
 * Checks how credentials are validated before a client is built, by the exact errors and log lines
 * an input gives. A client identifier that starts with "app-" needs a username, a password and an
 * account, while the other non-empty ones tested must come without username or password. The same
 * rules guard configureClient, which has to give up on a bad shape before it reaches the network.
 */
#include "kestrane/config.h"

#include <gtest/gtest.h>

#include "log_capture.h"

namespace kestrane {
namespace {

// Reduces diagnostics to their summaries, in order, and checks on the way that each one is an
// error with an empty detail. Callers compare whole vectors, so a change in the order of errors
// fails them too.
std::vector<std::string> summaries(const tf::Diagnostics& diags) {
  std::vector<std::string> out;
  for (const auto& d : diags) {
    EXPECT_EQ(d.severity, tf::Diagnostic::Severity::Error);
    EXPECT_EQ(d.detail, "");
    out.push_back(d.summary);
  }
  return out;
}

TEST(ValidateConfigTest, CredentialShapes) {
  const std::string missingUser =
      "User Credentials are missing. Please supply a Username and One Time Authentication code";
  const std::string missingAccount = "Must specify Account with User Credentials";
  const std::string blankUser = "User Credentials should be blank with an API Client";
  struct Case {
    authd a;
    std::vector<std::string> errors;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{.apiclient = "app-abcde", .username = "u", .password = "p", .account = "acc-1"}, {}},
           {{.apiclient = "app-abcde", .username = "u", .password = "p"}, {missingAccount}},
           {{.apiclient = "app-abcde"}, {missingUser, missingAccount}},
           {{.apiclient = "app-abcde", .username = "u", .account = "acc-1"}, {missingUser}},
           {{.apiclient = "cli-abcde", .apisecret = "s"}, {}},
           {{.apiclient = "cli-abcde", .password = "p"}, {blankUser}},
           {{.apiclient = "cli-abcde", .username = "u"}, {blankUser}},
           {{.apiclient = "app", .username = "u", .password = "p"}, {blankUser}},  // too short for "app-"
           {{.apiclient = "", .account = "acc-1"}, {}},
       }) {
    EXPECT_EQ(summaries(validateConfig(c.a)), c.errors) << c.a.apiclient << "/" << c.a.username;
  }
}

TEST(ValidateConfigTest, LogsTheDetectedKind) {
  testing::LogCapture log;
  (void)validateConfig({.apiclient = "app-abcde"});
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"[DEBUG] Validating Config",
                                      "[DEBUG] Detected OAuth Application. Validating User details."}));
  // Drops the lines of the first call, which the exact comparison below would otherwise still see.
  testing::LogCapture::clear();
  (void)validateConfig({.apiclient = "cli-abcde"});
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"[DEBUG] Validating Config", "[DEBUG] Detected API Client."}));
}

TEST(ConfigureClientTest, InvalidShapeContactsNothing) {
  // An unreachable API URL: a contact attempt would add a connection error.
  auto [client, diags] =
      configureClient(kx::Context::background(), {.apiclient = "app-abcde", .apiurl = "http://127.0.0.1:1/"});
  EXPECT_EQ(client, nullptr);
  // The two are the missing user and the missing account, as for the same credentials in
  // CredentialShapes.
  EXPECT_EQ(diags.size(), 2u);
}

}  // namespace
}  // namespace kestrane
