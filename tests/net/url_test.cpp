#include "net/url.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

struct ResolveCase {
  const char* base;
  const char* ref;
  const char* want;
};

class ResolveTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTest, FollowsReferenceResolution) {
  const auto& c = GetParam();
  auto base = net::URL::parse(c.base);
  auto ref = net::URL::parse(c.ref);
  ASSERT_TRUE(base && ref) << c.base << " " << c.ref;
  EXPECT_EQ(base->resolveReference(*ref).str(), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveTest,
    ::testing::Values(ResolveCase{"https://api.example.com/", "1.0/", "https://api.example.com/1.0/"},
                      ResolveCase{"https://api.example.com", "1.0/", "https://api.example.com/1.0/"},
                      ResolveCase{"https://h/extra/", "1.0/", "https://h/extra/1.0/"},
                      ResolveCase{"https://h/extra", "1.0/", "https://h/1.0/"},
                      ResolveCase{"https://h/a/?q=1#f", "1.0/", "https://h/a/1.0/"},
                      ResolveCase{"https://h/1.0/?account_id=x", "servers/srv-1",
                                  "https://h/1.0/servers/srv-1"},
                      ResolveCase{"https://h/1.0/", "../../../x", "https://h/x"},
                      ResolveCase{"https://h/1.0/", "./a/./b/../c", "https://h/1.0/a/c"},
                      ResolveCase{"https://h/1.0/", "/abs", "https://h/abs"},
                      ResolveCase{"https://h/1.0/", "//other/p", "https://other/p"},
                      ResolveCase{"https://h/1.0/", "http://x:8080/y/", "http://x:8080/y/"},
                      ResolveCase{"https://h/1.0/?q=1", "", "https://h/1.0/?q=1"},
                      ResolveCase{"http://127.0.0.1:4000/", "token/", "http://127.0.0.1:4000/token/"}));

TEST(URLTest, RejectsMalformedURLs) {
  struct Case {
    const char* text;
    const char* why;
  };
  for (auto [text, why] :
       {Case{":nothing", "missing protocol scheme"}, Case{"http://h:port/", "invalid port"},
        Case{"http://h/\x01", "invalid control character"}, Case{"http://h/%zz", "invalid URL escape"},
        Case{"1a:b/c", "first path segment in URL cannot contain colon"}}) {
    auto u = net::URL::parse(text);
    ASSERT_FALSE(u.has_value()) << text;
    EXPECT_TRUE(u.error().message().starts_with("parse \"")) << u.error().message();
    EXPECT_NE(u.error().message().find(why), std::string::npos) << u.error().message();
  }
}

TEST(URLTest, FormValuesEncodeSortedAndRoundTrip) {
  net::FormValues v;
  v.set("scope", "infrastructure coffra");
  v.set("grant_type", "client_credentials");
  v.set("client_secret", "s&c=r+t/é");
  EXPECT_EQ(v.encode(),
            "client_secret=s%26c%3Dr%2Bt%2F%C3%A9&grant_type=client_credentials&scope=infrastructure+coffra");
  auto back = net::FormValues::parse(v.encode());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->get("client_secret"), "s&c=r+t/é");
  EXPECT_EQ(back->get("scope"), "infrastructure coffra");
  EXPECT_FALSE(net::FormValues::parse("a=%zz").has_value());
}

TEST(URLTest, EscapesKeepLettersDigitsAndTheGivenCharacters) {
  struct Case {
    const char* text;
    const char* kept;
    const char* escaped;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"a b/c", "", "a%20b%2Fc"},
           {"a b/c", "/", "a%20b/c"},
           {"x+y=é~", "+=~", "x+y=%C3%A9~"},
           {"%41", "", "%2541"},
       }) {
    EXPECT_EQ(net::percentEscape(c.text, c.kept), c.escaped) << c.text;
    EXPECT_EQ(net::percentUnescape(c.escaped).value_or("?"), c.text) << c.escaped;
  }
  // A path escape makes one segment: its "/" too.
  EXPECT_EQ(net::pathEscape("grp a/b?"), "grp%20a%2Fb%3F");
  EXPECT_EQ(net::queryEscape("a b+c"), "a+b%2Bc");
  for (const char* bad : {"%", "%4", "a%zz", "%g1"})
    EXPECT_EQ(net::percentUnescape(bad).error().message(),
              fmt::format("invalid URL escape \"{}\"",
                          std::string_view(bad).substr(std::string_view(bad).find('%'), 3)));
}

}  // namespace
