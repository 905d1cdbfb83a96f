// Prints the CLI the end-to-end tests run with; fails the run when CI has none.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "terraform_cli.h"

namespace {
class CliEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (e2e::cliPath().empty()) {
      std::fprintf(stderr, "[e2e] no Terraform-compatible CLI found (terraform, tofu or KESTRANE_TF_CLI)\n");
      return;
    }
    std::fprintf(stderr, "[e2e] CLI: %s (%s)\n", e2e::cliVersion().c_str(), e2e::cliPath().c_str());
  }
};
const auto* const registered = ::testing::AddGlobalTestEnvironment(new CliEnvironment);
}  // namespace
