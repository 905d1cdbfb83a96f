/*
 * Checks how errors are turned into diagnostics. API errors and OAuth2 token errors are recognised
 * by type, even inside a wrapping error, and supply their own summary and detail, while other
 * errors keep their plain text. Each kind also writes its own debug line, which the tests capture
 * to confirm the path taken.
 */
#include "kestrane/diag.h"

#include <gtest/gtest.h>

#include "api/api_error.h"
#include "log_capture.h"
#include "net/oauth2/retrieve_error.h"

namespace kestrane {
namespace {

using Severity = tf::Diagnostic::Severity;

TEST(DiagTest, APIErrorFoundThroughWrapping) {
  testing::LogCapture log;
  api::APIError apiErr;
  apiErr.StatusCode = 422;
  apiErr.Status = "422 Unprocessable Entity";
  apiErr.ErrorName = "invalid_record";
  apiErr.Errors = {"name is too long", "data is invalid"};
  // The added context must hide neither the API error nor its name: the summary is still
  // invalid_record, without the word creating.
  auto d = kestraneFromErr(kx::Error::wrap("creating", kx::Error::of(apiErr)));
  EXPECT_EQ(d.severity, Severity::Error);
  EXPECT_EQ(d.summary, "invalid_record");
  EXPECT_EQ(d.detail, "name is too long, data is invalid");
  EXPECT_TRUE(d.path.empty());
  EXPECT_TRUE(log.has("[DEBUG] Returning API Diagnostic"));

  // Without an error name the status stands in, so the summary is never empty.
  apiErr.ErrorName.clear();
  apiErr.Errors.clear();
  auto bare = kestraneFromErr(kx::Error::of(apiErr));
  EXPECT_EQ(bare.summary, "422 Unprocessable Entity");
  EXPECT_EQ(bare.detail, "");
}

TEST(DiagTest, TokenEndpointErrors) {
  struct Case {
    std::string code, description, uri;
    std::string summary, detail;
  };
  // The detail joins description and URI with a comma only when both are present; with one of them
  // it is that text alone, and with neither it is empty.
  for (const Case& c : std::initializer_list<Case>{
           {"invalid_client", "Client authentication failed", "", "invalid_client",
            "Client authentication failed"},
           {"invalid_grant", "Bad password", "https://docs/err", "invalid_grant",
            "Bad password, https://docs/err"},
           {"invalid_scope", "", "https://docs/err", "invalid_scope", "https://docs/err"},
           {"invalid_request", "", "", "invalid_request", ""},
       }) {
    testing::LogCapture log;
    net::oauth2::RetrieveError e;
    e.ErrorCode = c.code;
    e.ErrorDescription = c.description;
    e.ErrorURI = c.uri;
    auto d = kestraneFromErr(kx::Error::wrap("connecting", kx::Error::of(e)));
    EXPECT_EQ(d.severity, Severity::Error);
    EXPECT_EQ(d.summary, c.summary);
    EXPECT_EQ(d.detail, c.detail);
    EXPECT_TRUE(log.has("[DEBUG] Returning Oauth2 Diagnostic"));
  }

  // Without an error code the summary is built from the HTTP status text, so it still says
  // something useful.
  net::oauth2::RetrieveError noCode;
  noCode.Response.status = 500;
  noCode.Response.statusText = "500 Internal Server Error";
  noCode.Response.body = "upstream down";
  auto d = kestraneFromErr(kx::Error::of(noCode));
  EXPECT_EQ(d.summary, "oauth2 error: 500 Internal Server Error");
  EXPECT_FALSE(d.detail.empty());
}

TEST(DiagTest, PlainErrorKeepsItsText) {
  testing::LogCapture log;
  auto diags = kestraneFromErrList(kx::Error("dial tcp: connection refused"));
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].severity, Severity::Error);
  EXPECT_EQ(diags[0].summary, "dial tcp: connection refused");
  EXPECT_EQ(diags[0].detail, "");
  // Exactly one line is expected, so a plain error must not also log the API or OAuth2 message.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with("[DEBUG] Returning Normal Error with type ")) << log.lines()[0];
}

TEST(DiagTest, NotFoundOnlyForAPI404) {
  api::APIError e404;
  e404.StatusCode = 404;
  api::APIError e500;
  e500.StatusCode = 500;
  EXPECT_TRUE(isAPINotFound(kx::Error::wrap("reading", kx::Error::of(e404))));
  EXPECT_FALSE(isAPINotFound(kx::Error::of(e500)));
  // The text 404 alone is not enough: the check needs an API error carrying that status code.
  EXPECT_FALSE(isAPINotFound(kx::Error("404")));
}

}  // namespace
}  // namespace kestrane
