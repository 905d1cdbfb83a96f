#include "kestrane/provider.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kestrane {
namespace {

TEST(ProviderTest, SettingsDefaultFromNonEmptyEnvironment) {
  auto p = provider();
  ASSERT_EQ(p.schema.size(), 7u);
  EXPECT_TRUE(p.schema.at("password").sensitive);
  EXPECT_TRUE(p.schema.at("apisecret").sensitive);
  EXPECT_FALSE(p.schema.at("username").sensitive);
  EXPECT_TRUE(p.resources.contains("kestrane_config_map"));
  ASSERT_TRUE(p.configure);

  auto& account = p.schema.at("account").defaultFunc;
  ::setenv("KESTRANE_ACCOUNT", "", 1);
  EXPECT_FALSE(account().has_value());  // empty counts as unset; no built-in default
  ::setenv("KESTRANE_ACCOUNT", "acc-12345", 1);
  EXPECT_EQ(account()->asString(), "acc-12345");
  ::unsetenv("KESTRANE_ACCOUNT");

  auto& apiclient = p.schema.at("apiclient").defaultFunc;
  ::setenv("KESTRANE_CLIENT", "", 1);
  EXPECT_EQ(apiclient()->asString(), std::string("app-kstrn"));
  ::unsetenv("KESTRANE_CLIENT");
}

}  // namespace
}  // namespace kestrane
