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
// Every platform the package is built for, and the one this machine runs.
inline const std::vector<std::string>& releasePlatforms() {
  static const std::vector<std::string> platforms{"linux_amd64", "linux_arm64"};
  return platforms;
}
inline constexpr const char* kNativePlatform = "linux_amd64";
inline std::string releaseZipName(const std::string& platform = kNativePlatform) {
  return "terraform-provider-kestrane_" + releaseVersion() + "_" + platform + ".zip";
}
inline std::filesystem::path releaseZip(const std::string& platform = kNativePlatform) {
  return releaseDir() / releaseZipName(platform);
}
inline std::string releaseExecutableName() { return "terraform-provider-kestrane_v" + releaseVersion(); }
inline std::filesystem::path releaseSums() {
  return releaseDir() / ("terraform-provider-kestrane_" + releaseVersion() + "_SHA256SUMS");
}
// The mirror layout inside the release folder: <folder>/<provider address>/.
inline std::filesystem::path releaseMirror() { return releaseDir() / KESTRANE_PROVIDER_ADDRESS; }

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A zip's SHA-256 as the package's checksums file states it.
inline std::string releaseZipSHA256(const std::string& platform = kNativePlatform) {
  const std::string sums = readFile(releaseSums());
  const std::string suffix = "  " + releaseZipName(platform) + "\n";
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

// Skips (outside CI) or fails (in CI) when something the tests of the package need is missing:
// what scripts/release makes, or what scripts/setup installs.
#define KX_REQUIRE_IN_CI(path, what)                                                   \
  do {                                                                                 \
    if (!std::filesystem::exists(path)) {                                              \
      if (std::getenv("CI") != nullptr) FAIL() << "no " << (what) << " at " << (path); \
      GTEST_SKIP() << "no " << (what) << " at " << (path);                             \
    }                                                                                  \
  } while (0)
#define KX_REQUIRE_RELEASE_PACKAGE(...) \
  KX_REQUIRE_IN_CI(::kx::testing::releaseZip(__VA_ARGS__), "release package (scripts/release)")
