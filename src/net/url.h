// A small absolute/relative URL type: parsing, RFC 3986 reference resolution and
// form-encoded queries, enough for API endpoints and token requests.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace net {

struct URL {
  std::string scheme;    // lower case, empty for a relative reference
  std::string userinfo;  // raw, without the '@'
  std::string host;      // host[:port], empty when there is no authority
  bool hasAuthority = false;
  std::string path;      // escaped form, as written
  std::string rawQuery;  // without the '?'
  bool hasQuery = false;
  std::string fragment;  // without the '#'
  bool hasFragment = false;

  // Parses an absolute URL or a relative reference.
  [[nodiscard]] static kx::Result<URL> parse(std::string_view text);

  // RFC 3986 section 5.2: this URL is the base, `ref` the reference.
  URL resolveReference(const URL& ref) const;

  void setQuery(std::string raw) {
    rawQuery = std::move(raw);
    hasQuery = !rawQuery.empty();
  }

  // The text form; an empty query is left out.
  std::string str() const;
};

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view path);

// Percent-encodes every byte but ASCII letters, digits and the characters of `kept`, with
// upper-case hexadecimal digits.
std::string percentEscape(std::string_view s, std::string_view kept);
// Decodes %XX; a malformed escape fails as `invalid URL escape "%zz"`.
[[nodiscard]] kx::Result<std::string> percentUnescape(std::string_view s);
// Form encoding as x-www-form-urlencoded: unreserved characters kept, space as '+'.
std::string queryEscape(std::string_view s);
// Percent-encodes `s` as one path segment: '/' and every character with a meaning in URLs.
std::string pathEscape(std::string_view s);
// `s` as one path segment, escaped; fails for "", "." and "..", which no escaping keeps from
// naming the parent or the collection itself (servers decode %2E as a dot).
[[nodiscard]] kx::Result<std::string> pathSegment(std::string_view s);
// Decodes %XX and '+'; false when an escape is malformed.
bool queryUnescape(std::string_view s, std::string& out);

// Form values, encoded sorted by key.
class FormValues {
 public:
  void set(const std::string& key, std::string value) { values_[key] = {std::move(value)}; }
  void add(const std::string& key, std::string value) { values_[key].push_back(std::move(value)); }
  // The first value of the key, or "".
  std::string get(const std::string& key) const;
  bool has(const std::string& key) const { return values_.count(key) != 0; }
  std::string encode() const;
  [[nodiscard]] static kx::Result<FormValues> parse(std::string_view body);
  const std::map<std::string, std::vector<std::string>>& entries() const { return values_; }

 private:
  std::map<std::string, std::vector<std::string>> values_;
};

}  // namespace net
