/*
 * Runs a table of names through the provider's identifier patterns and checks which are accepted
 * and which refused.
 */
#include "kestrane/patterns.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrane {
namespace {

// A pattern has to cover the whole text: "srv-abcdef" fails for one character too many, and
// "xsrv-abcde" for a letter ahead of an otherwise good identifier.
TEST(PatternsTest, IdentifierPatterns) {
  struct Case {
    const IdentifierPattern& p;
    const char* text;
    bool ok;
  };
  for (const Case& c : std::initializer_list<Case>{
           {serverRegexp, "srv-abcde", true},
           {serverRegexp, "srv-abcdef", false},
           {serverRegexp, "xsrv-abcde", false},
           {zoneRegexp, "gb1s-a", true},
           {zoneRegexp, "gb1-b", true},
           {zoneRegexp, "zon-12345", true},
           {zoneRegexp, "gb1-c", false},
           {dnsNameRegexp, "www.example.com", true},
           {dnsNameRegexp, "a-b.c1", true},
           {dnsNameRegexp, "example", false},       // a single label
           {dnsNameRegexp, "Example.com", false},   // upper case
           {dnsNameRegexp, "example.com.", false},  // trailing dot
           {dnsNameRegexp, "-a.com", false},
           {dnsNameRegexp, "a.c", false},  // final label too short
           {portRangeRegexp, "80,443,8000-9000", true},
           {portRangeRegexp, "80 443", false},
           {icmpTypeRegexp, "echo-request", true},
           {icmpTypeRegexp, "Echo", false},
       }) {
    // All rows share this one assertion, so the streamed pattern and text are what tell a failing
    // row from the others.
    EXPECT_EQ(c.p.matches(c.text), c.ok) << c.p.pattern << " " << c.text;
  }
}

}  // namespace
}  // namespace kestrane
