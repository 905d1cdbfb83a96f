/*
 * Runs the same checks over every enumeration listed in one table: code to text, text to code, and
 * the errors in both directions. The table holds one typed entry per enumeration, and
 * forEachEnumeration hands each to a generic lambda that recovers the enum type from it. Codes run
 * from 1 to the number of texts, and 0 stands for no value. The last test calls ParseEnum directly
 * and pins a few numeric codes.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <tuple>

#include "api/enums/accountstatus/accountstatus.h"
#include "api/enums/arch/arch.h"
#include "api/enums/balancingpolicy/balancingpolicy.h"
#include "api/enums/cloudipstatus/cloudipstatus.h"
#include "api/enums/collaborationstatus/collaborationstatus.h"
#include "api/enums/databaseserverstatus/databaseserverstatus.h"
#include "api/enums/databasesnapshotstatus/databasesnapshotstatus.h"
#include "api/enums/filesystemtype/filesystemtype.h"
#include "api/enums/healthchecktype/healthchecktype.h"
#include "api/enums/imagestatus/imagestatus.h"
#include "api/enums/listenerprotocol/listenerprotocol.h"
#include "api/enums/loadbalancerstatus/loadbalancerstatus.h"
#include "api/enums/mode/mode.h"
#include "api/enums/permissionsgroup/permissionsgroup.h"
#include "api/enums/proxyprotocol/proxyprotocol.h"
#include "api/enums/serverstatus/serverstatus.h"
#include "api/enums/servertypestatus/servertypestatus.h"
#include "api/enums/sourcetrigger/sourcetrigger.h"
#include "api/enums/sourcetype/sourcetype.h"
#include "api/enums/storagetype/storagetype.h"
#include "api/enums/transportprotocol/transportprotocol.h"
#include "api/enums/volumestatus/volumestatus.h"
#include "api/enums/volumetype/volumetype.h"
#include "api/json/errors.h"

namespace {

// Carries the enum type along with the expected values. The count is also the highest valid code,
// and package is the name that error messages put before .Enum.
template <class E>
struct Expect {
  using Enum = E;
  const char* package;
  std::size_t count;
  const char* first;
  const char* last;
};

// A tuple and not an array, because each entry is a different type. A new enumeration gets its
// checks by adding a line here, and a new value changes the count and perhaps the first or last
// text.
const auto kAll = std::tuple{
    Expect<api::accountstatus::Enum>{"accountstatus", 8, "pending", "deleted"},
    Expect<api::arch::Enum>{"arch", 2, "x86_64", "i686"},
    Expect<api::balancingpolicy::Enum>{"balancingpolicy", 3, "least-connections", "source-address"},
    Expect<api::cloudipstatus::Enum>{"cloudipstatus", 2, "mapped", "unmapped"},
    Expect<api::collaborationstatus::Enum>{"collaborationstatus", 5, "pending", "ended"},
    Expect<api::databaseserverstatus::Enum>{"databaseserverstatus", 6, "creating", "failed"},
    Expect<api::databasesnapshotstatus::Enum>{"databasesnapshotstatus", 5, "creating", "failed"},
    Expect<api::filesystemtype::Enum>{"filesystemtype", 2, "xfs", "ext4"},
    Expect<api::healthchecktype::Enum>{"healthchecktype", 2, "tcp", "http"},
    Expect<api::imagestatus::Enum>{"imagestatus", 7, "creating", "failed"},
    Expect<api::listenerprotocol::Enum>{"listenerprotocol", 3, "tcp", "https"},
    Expect<api::loadbalancerstatus::Enum>{"loadbalancerstatus", 6, "creating", "failed"},
    Expect<api::mode::Enum>{"mode", 2, "nat", "route"},
    Expect<api::permissionsgroup::Enum>{"permissionsgroup", 2, "full", "storage"},
    Expect<api::proxyprotocol::Enum>{"proxyprotocol", 4, "v1", "v2-ssl-cn"},
    Expect<api::serverstatus::Enum>{"serverstatus", 7, "creating", "unavailable"},
    Expect<api::servertypestatus::Enum>{"servertypestatus", 3, "experimental", "deprecated"},
    Expect<api::sourcetrigger::Enum>{"sourcetrigger", 2, "manual", "schedule"},
    Expect<api::sourcetype::Enum>{"sourcetype", 2, "upload", "snapshot"},
    Expect<api::storagetype::Enum>{"storagetype", 2, "local", "network"},
    Expect<api::transportprotocol::Enum>{"transportprotocol", 2, "tcp", "udp"},
    Expect<api::volumestatus::Enum>{"volumestatus", 6, "creating", "failed"},
    Expect<api::volumetype::Enum>{"volumetype", 3, "image", "raw"},
};

// The fold over the comma operator calls f once per entry, in table order. Since the entries
// differ in type, f must be a generic callable.
template <class F>
void forEachEnumeration(F&& f) {
  std::apply([&](const auto&... e) { (f(e), ...); }, kAll);
}

TEST(Enumerations, EveryCodeRoundTripsThroughItsText) {
  forEachEnumeration([](const auto& x) {
    using E = typename std::remove_cvref_t<decltype(x)>::Enum;
    SCOPED_TRACE(x.package);
    const auto& list = api::enums::valueTextList<E>();
    // Stops before front, back and the indexing below could read past a shorter list. Inside the
    // lambda this returns from the current enumeration only, so the remaining ones are still
    // checked.
    ASSERT_EQ(list.size(), x.count);
    EXPECT_EQ(list.front(), x.first);
    EXPECT_EQ(list.back(), x.last);
    for (std::size_t code = 1; code <= x.count; ++code) {
      auto e = static_cast<E>(code);
      // Found through the namespace of the enum type, so the same line picks a different overload
      // for each enumeration.
      auto text = MarshalText(e);
      ASSERT_TRUE(text.has_value());
      // The list is indexed from 0 and codes start at 1: for arch, code 1 is x86_64 at index 0.
      EXPECT_EQ(*text, list[code - 1]);
      EXPECT_EQ(String(e), *text);
      // Starts at code 0, which is never valid, so equality below proves that the parse wrote the
      // target.
      E parsed{};
      ASSERT_TRUE(UnmarshalText(parsed, *text).has_value());
      EXPECT_EQ(parsed, e);
    }
  });
}

TEST(Enumerations, CodesWithoutTextFailWithTheQualifiedName) {
  forEachEnumeration([](const auto& x) {
    using E = typename std::remove_cvref_t<decltype(x)>::Enum;
    SCOPED_TRACE(x.package);
    // Tries the code below the range, the first one above it and a distant one. For arch these are
    // 0, 3 and 255, and the second must give "3 is not a valid arch.Enum". String has no way to
    // report an error and gives empty text instead.
    for (std::size_t code : {std::size_t{0}, x.count + 1, std::size_t{255}}) {
      auto e = static_cast<E>(code);
      EXPECT_EQ(String(e), "");
      auto text = MarshalText(e);
      ASSERT_FALSE(text.has_value());
      EXPECT_EQ(text.error().message(), fmt::format("{} is not a valid {}.Enum", code, x.package));
    }
  });
}

TEST(Enumerations, UnmarshalOfUnknownTextIsATypeMismatchAndKeepsTheTarget) {
  forEachEnumeration([](const auto& x) {
    using E = typename std::remove_cvref_t<decltype(x)>::Enum;
    SCOPED_TRACE(x.package);
    // Starts from a valid code, so a parser that reset or overwrote the target on failure would be
    // noticed.
    E target = static_cast<E>(1);
    // For arch the texts are Bogus, x86_64 with a space before it, x86_64x and the empty string.
    // Nothing is trimmed, and no prefix is accepted.
    for (std::string bad :
         {std::string("Bogus"), std::string(" ") + x.first, std::string(x.first) + "x", std::string()}) {
      auto st = UnmarshalText(target, bad);
      ASSERT_FALSE(st.has_value());
      // Looks for the error by type, as a caller would. It must hold the rejected text and the
      // qualified type name, so that a decoder can say what did not fit.
      const auto* mismatch = st.error().template find<api::json::UnmarshalTypeError>();
      ASSERT_NE(mismatch, nullptr);
      EXPECT_EQ(mismatch->value, bad);
      EXPECT_EQ(mismatch->type, fmt::format("{}.Enum", x.package));
      // That wording belongs to ParseEnum and MarshalText; unmarshalling reports a type mismatch
      // instead.
      EXPECT_EQ(st.error().message().find("is not a valid"), std::string::npos);
      EXPECT_EQ(target, static_cast<E>(1));
    }
  });
}

// Matching is exact in case, spacing and length. Unlike UnmarshalText, ParseEnum names the
// rejected text in its message.
TEST(Enumerations, ParseEnumIsExact) {
  struct Case {
    std::string text;
    bool ok;
  };
  for (const auto& c :
       std::vector<Case>{{"active", true}, {"Active", false}, {" active", false}, {"activ", false}}) {
    auto r = api::accountstatus::ParseEnum(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text;
    // A result that succeeded has no error to read.
    if (!r) {
      EXPECT_EQ(r.error().message(), c.text + " is not a valid accountstatus.Enum");
    }
  }
  EXPECT_FALSE(api::balancingpolicy::ParseEnum("round_robin").has_value());
  EXPECT_EQ(*api::balancingpolicy::ParseEnum("round-robin"), api::balancingpolicy::Enum::RoundRobin);
  // The same text is a different code in another package.
  EXPECT_EQ(*api::listenerprotocol::ParseEnum("http"), api::listenerprotocol::Enum::Http);
  // Pins numbers as well as names, since codes follow the order of the values. With experimental
  // as 1, available is 2, and a value inserted before it would shift every later code.
  EXPECT_EQ(static_cast<int>(api::listenerprotocol::Enum::Http), 2);
  EXPECT_EQ(static_cast<int>(*api::servertypestatus::ParseEnum("available")), 2);
  EXPECT_EQ(static_cast<int>(*api::imagestatus::ParseEnum("available")), 2);
}

}  // namespace
