// The package scripts/release writes into <build>/dist (scripts/test makes it before the tests
// run): the tests of what users install take it from there.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace kx::testing {

inline std::string releaseVersion() { return KESTRANE_PROVIDER_VERSION; }
inline std::filesystem::path releaseDir() { return std::filesystem::path(KX_BINARY_DIR) / "dist"; }
inline std::string releaseZipName() {
  return "terraform-provider-kestrane_" + releaseVersion() + "_linux_amd64.zip";
}
inline std::filesystem::path releaseZip() { return releaseDir() / releaseZipName(); }
inline std::string releaseExecutableName() { return "terraform-provider-kestrane_v" + releaseVersion(); }

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The zip's SHA-256 as the package's checksums file states it.
inline std::string releaseZipSHA256() {
  const std::string sums =
      readFile(releaseDir() / ("terraform-provider-kestrane_" + releaseVersion() + "_SHA256SUMS"));
  const std::string suffix = "  " + releaseZipName();
  const auto at = sums.find(suffix);
  return at == std::string::npos || at < 64 ? "" : sums.substr(at - 64, 64);
}

// Runs a program (no shell) and answers its exit status; its output goes to the test's.
inline int runTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kx::testing

// Skips (outside CI) or fails (in CI) when scripts/release has not made the package.
#define KX_REQUIRE_RELEASE_PACKAGE()                                                                         \
  do {                                                                                                       \
    if (!std::filesystem::exists(::kx::testing::releaseZip())) {                                             \
      if (std::getenv("CI") != nullptr) FAIL() << "no release package at " << ::kx::testing::releaseZip();   \
      GTEST_SKIP() << "no release package (scripts/release " << ::kx::testing::releaseDir().string() << ")"; \
    }                                                                                                        \
  } while (0)
