// Crash reports from threads other than the main one, stack overflows included.
#include "plugin/crash.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <limits>
#include <thread>

namespace {

// Recurses until the thread's stack runs out; the volatile frame keeps every call real, and
// the depth bound (never reached) keeps the recursion finite for the compiler.
int overflow(long depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth == std::numeric_limits<long>::max()) return frame[0];
  return overflow(depth + 1) + frame[0];
}

TEST(CrashReportDeathTest, AStackOverflowOnAnotherThreadIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        plugin::installCrashHandler();
        std::thread worker([] {
          plugin::ensureAlternateSignalStack();
          overflow(0);
        });
        worker.join();
      },
      ::testing::KilledBySignal(SIGSEGV),
      "panic: fatal signal SIGSEGV: segmentation violation(.|\n)*stack trace:");
}

TEST(CrashReportDeathTest, AFaultOnAnotherThreadIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        plugin::installCrashHandler();
        std::thread worker([] {
          plugin::ensureAlternateSignalStack();
          ::raise(SIGBUS);
        });
        worker.join();
      },
      ::testing::KilledBySignal(SIGBUS), "panic: fatal signal SIGBUS: bus error");
}

}  // namespace
