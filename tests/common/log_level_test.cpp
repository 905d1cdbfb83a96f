#include <gtest/gtest.h>

#include <cstdlib>

#include "common/log.h"

namespace {

struct LevelCase {
  const char* tfLog;          // nullptr: unset
  const char* tfLogProvider;  // nullptr: unset
  bool tracing;
};

void setOrUnset(const char* name, const char* value) {
  if (value == nullptr)
    unsetenv(name);
  else
    setenv(name, value, 1);
}

TEST(LogLevelTest, ProviderLevelSwitchesTracingLikeTheGeneralOne) {
  for (const LevelCase& c : std::initializer_list<LevelCase>{
           {nullptr, nullptr, false},
           {"DEBUG", nullptr, true},
           {nullptr, "debug", true},
           {nullptr, "TRACE", true},
           {nullptr, "INFO", false},
           {"TRACE", "WARN", false},  // the provider's own level wins
           {"ERROR", "TRACE", true},
           {"DEBUG", "", true},  // empty counts as unset
       }) {
    setOrUnset("TF_LOG", c.tfLog);
    setOrUnset("TF_LOG_PROVIDER", c.tfLogProvider);
    EXPECT_EQ(kx::httpTracingEnabled(), c.tracing)
        << "TF_LOG=" << (c.tfLog ? c.tfLog : "(unset)")
        << " TF_LOG_PROVIDER=" << (c.tfLogProvider ? c.tfLogProvider : "(unset)");
  }
  unsetenv("TF_LOG");
  unsetenv("TF_LOG_PROVIDER");
}

}  // namespace
