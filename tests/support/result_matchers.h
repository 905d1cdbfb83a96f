// Matchers for results and diagnostics that print what went wrong when they fail:
//   EXPECT_THAT(getServer(client, ctx, id), kx::testing::IsOk());
//   EXPECT_THAT(diags, kx::testing::HasNoErrors());
#pragma once

#include <gmock/gmock.h>

#include <string>

namespace kx::testing {

// A kx::Result<T> or kx::Status that holds a value; on failure the error's message is shown.
MATCHER(IsOk, "succeeds") {
  if (arg.has_value()) return true;
  *result_listener << "failed with: " << arg.error().message();
  return false;
}

// A kx::Result<T> or kx::Status whose error message contains `text`.
MATCHER_P(FailsWith, text, std::string("fails with an error containing \"") + text + "\"") {
  if (arg.has_value()) {
    *result_listener << "succeeded";
    return false;
  }
  *result_listener << "failed with: " << arg.error().message();
  return arg.error().message().find(text) != std::string::npos;
}

// tf::Diagnostics without an error; each diagnostic is listed on failure.
MATCHER(HasNoErrors, "has no error diagnostics") {
  for (const auto& d : arg)
    *result_listener << "\n  " << d.summary << (d.detail.empty() ? "" : ": ") << d.detail;
  return !arg.hasError();
}

}  // namespace kx::testing
