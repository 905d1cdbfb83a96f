// A real OpenStack Swift for one test: scripts/throwaway-swift started as a child whose
// standard input this object holds, so the Swift ends with the test even when the test
// dies. Destruction stops exactly that process and removes its folder.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "common/error.h"

namespace kxtest {

class ThrowawaySwift {
 public:
  // Fails when Debian's python3-swift is missing or the proxy does not come up.
  static kx::Result<std::unique_ptr<ThrowawaySwift>> start();
  // Whether Debian's python3-swift is installed for /usr/bin/python3.
  static bool installed();
  ~ThrowawaySwift();
  ThrowawaySwift(const ThrowawaySwift&) = delete;
  ThrowawaySwift& operator=(const ThrowawaySwift&) = delete;

  // "http://127.0.0.1:PORT/", the base the provider's coffra_url takes.
  const std::string& url() const { return url_; }
  // The storage URL of `account`: url() + "v1/" + account.
  std::string storageURL(const std::string& account) const { return url_ + "v1/" + account; }
  // Seconds from the start to the proxy's first answer.
  double startSeconds() const { return startSeconds_; }

 private:
  ThrowawaySwift() = default;

  pid_t pid_ = -1;
  int stdinFd_ = -1;
  std::string dir_;
  std::string url_;
  double startSeconds_ = 0;
};

// Starts a Swift into `swift`. Only a Swift that is not installed, outside CI, skips the
// test; in CI, or when an installed Swift fails to start, the test fails.
#define KX_START_SWIFT(swift)                                                           \
  do {                                                                                  \
    if (!::kxtest::ThrowawaySwift::installed() && std::getenv("CI") == nullptr)         \
      GTEST_SKIP() << "no OpenStack Swift (Debian's python3-swift; see scripts/setup)"; \
    auto started_ = ::kxtest::ThrowawaySwift::start();                                  \
    ASSERT_TRUE(started_.has_value()) << started_.error().message();                    \
    (swift) = std::move(*started_);                                                     \
  } while (0)

}  // namespace kxtest
