// The provider's HTTP trace masks every field an API record marks secret. The marks are found
// here by reading the record headers, not through the list the mask is built from, so a marked
// field that the list misses fails this test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "kestrane/auth.h"

namespace kestrane {
namespace {

std::set<std::string> keysMarkedSecretInTheRecordHeaders() {
  // field("Name", "key", &R::Member) followed by modifiers, one of them .secret()
  const std::regex marked(R"re("(\w+)",\s*&\w+::\w+\)(\s*\.\w+\(\))*\s*\.secret\(\))re");
  std::set<std::string> keys;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(KX_SOURCE_DIR) + "/src/api")) {
    if (entry.path().extension() != ".h") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    for (std::sregex_iterator m(source.begin(), source.end(), marked), end; m != end; ++m)
      keys.insert((*m)[1]);
  }
  return keys;
}

TEST(TraceMaskTest, EveryFieldMarkedSecretIsMasked) {
  const auto keys = keysMarkedSecretInTheRecordHeaders();
  for (const char* known : {"console_token", "library_ftp_password", "password_confirmation", "user_data",
                            "admin_password", "certificate_private_key", "secret"})
    EXPECT_EQ(keys.count(known), 1u) << known << ": the header scan missed a marked field";
  const net::TraceMask mask = traceMask();
  for (const auto& key : keys) {
    const std::string body = R"({"id":"x","nested":[{")" + key + R"(":"kxSecretValue"}]})";
    EXPECT_EQ(net::maskBody(body, "application/json", mask).find("kxSecretValue"), std::string::npos)
        << key << " is marked secret in a record but shows in the trace";
    EXPECT_EQ(net::maskBody(key + "=kxSecretValue", "application/x-www-form-urlencoded", mask)
                  .find("kxSecretValue"),
              std::string::npos)
        << key;
  }
  EXPECT_NE(net::maskBody(R"({"name":"kxShown"})", "application/json", mask).find("kxShown"),
            std::string::npos);
}

}  // namespace
}  // namespace kestrane
