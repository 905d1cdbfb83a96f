/*
 * Splits URL text into parts, joins a reference to a base, writes the parts back as text, and does
 * the percent and form encoding around them. Parsing cuts pieces off one shrinking view, so the
 * order of the cuts decides which delimiter wins. Path, query and fragment stay in their escaped
 * form throughout; decoding happens only in the unescape functions and the form parser. Failures
 * come back as results carrying a message, except in queryUnescape, which returns false.
 */
#include "net/url.h"

#include <absl/strings/ascii.h>
#include <fmt/format.h>

#include <algorithm>

#include "common/absl_view.h"

namespace net {

namespace {

kx::Error parseError(std::string_view text, std::string_view why) {
  return kx::Error(fmt::format("parse \"{}\": {}", text, why));
}

// Returns -1 for a non-digit, so callers test the sign before they combine two digits into a byte.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool validEscapes(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    // The bound is tested first, so a '%' with fewer than two characters after it fails without
    // reading past the end.
    if (i + 2 >= s.size() || hexValue(s[i + 1]) < 0 || hexValue(s[i + 2]) < 0) return false;
    i += 2;
  }
  return true;
}

// Merges a relative path with the base path (RFC 3986 section 5.2.3).
std::string mergePaths(const URL& base, std::string_view ref) {
  if (base.hasAuthority && base.path.empty()) return "/" + std::string(ref);
  auto slash = base.path.rfind('/');
  if (slash == std::string::npos) return std::string(ref);
  return base.path.substr(0, slash + 1) + std::string(ref);
}

}  // namespace

kx::Result<URL> URL::parse(std::string_view text) {
  // The bytes must be unsigned here: as signed values, those from 0x80 up would be negative and be
  // rejected as control characters.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return kx::fail(parseError(text, "net/url: invalid control character in URL"));
  }
  URL u;
  std::string_view rest = text;
  // The fragment goes first, because a '?', ':' or '/' after the '#' belongs to it and must not be
  // taken for a delimiter.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(rest.substr(hash + 1));
    u.hasFragment = true;
    rest = rest.substr(0, hash);
  }
  // A scheme is letters first, then letters, digits, '+', '-', '.', up to a ':'.
  for (size_t i = 0; i < rest.size(); ++i) {
    unsigned char c = rest[i];
    if (absl::ascii_isalpha(c)) continue;
    if (i > 0 && (absl::ascii_isdigit(c) || c == '+' || c == '-' || c == '.')) continue;
    // The first ':' reached through scheme characters alone ends the scheme, so "localhost:8080/x"
    // parses as scheme "localhost" and path "8080/x". Any other character, such as '/', stops the
    // search and leaves the scheme empty.
    if (c == ':') {
      if (i == 0) return kx::fail(parseError(text, "missing protocol scheme"));
      u.scheme = absl::AsciiStrToLower(kx::toAbslView(rest.substr(0, i)));
      rest = rest.substr(i + 1);
    }
    break;
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    u.rawQuery = std::string(rest.substr(q + 1));
    u.hasQuery = true;
    rest = rest.substr(0, q);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    // Query and fragment are already cut off, so only a '/' can end the authority; in "//h?x=1"
    // all that remains is "h".
    auto end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    // The last '@' separates, so an earlier one stays in the userinfo.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      u.userinfo = std::string(authority.substr(0, at));
      authority = authority.substr(at + 1);
    }
    // A port, when present, is decimal digits after the last ':' outside an IPv6 literal.
    auto colon = authority.rfind(':');
    auto bracket = authority.rfind(']');
    // In "[::1]" the last colon lies before the bracket and is no port; in "[::1]:8443" it lies
    // after it and the digits are checked. The port remains part of host, and an empty one, as in
    // "h:", passes.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
      for (char c : authority.substr(colon + 1)) {
        if (!absl::ascii_isdigit(static_cast<unsigned char>(c))) {
          return kx::fail(
              parseError(text, fmt::format("invalid port \"{}\" after host", authority.substr(colon))));
        }
      }
    }
    u.host = std::string(authority);
    u.hasAuthority = true;
  } else if (u.scheme.empty()) {
    auto slash = rest.find('/');
    // Reached when no scheme was found, as with "1a:b", where the leading digit rules one out. A
    // colon after the first slash is fine, so "./1a:b" parses.
    if (rest.substr(0, slash).find(':') != std::string_view::npos) {
      return kx::fail(parseError(text, "first path segment in URL cannot contain colon"));
    }
  }
  // Only the path is checked; the query and the fragment are stored as they came.
  if (!validEscapes(rest)) return kx::fail(parseError(text, "invalid URL escape"));
  u.path = std::string(rest);
  return u;
}

// Moves one segment at a time from the input to the output, and ".." takes the last one back. For
// "/a/b/../c" the output grows to "/a/b", shrinks to "/a", and ends as "/a/c". A ".." with nothing
// left to remove is dropped, so "/../x" gives "/x".
std::string removeDotSegments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      auto slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // The search starts at 1 so that a leading slash travels with its segment; the erase for
      // ".." relies on this to remove both together.
      size_t next = in.find('/', 1);
      if (next == std::string_view::npos) next = in.size();
      out.append(in.substr(0, next));
      in.remove_prefix(next);
    }
  }
  return out;
}

// The reference overrides the base from its first present part onwards: a scheme replaces
// everything, an authority all but the scheme, a path all after the authority.
URL URL::resolveReference(const URL& ref) const {
  URL t;
  if (!ref.scheme.empty()) {
    t = ref;
    t.path = removeDotSegments(ref.path);
    return t;
  }
  if (ref.hasAuthority) {
    t = ref;
    t.scheme = scheme;
    t.path = removeDotSegments(ref.path);
    return t;
  }
  t.scheme = scheme;
  t.userinfo = userinfo;
  t.host = host;
  t.hasAuthority = hasAuthority;
  // An empty path means the same document: against "/a?x=1", "#f" keeps the query x=1, while
  // "?y=2" replaces it. The base's fragment is never inherited.
  if (ref.path.empty()) {
    t.path = path;
    t.rawQuery = ref.hasQuery ? ref.rawQuery : rawQuery;
    t.hasQuery = ref.hasQuery || hasQuery;
  } else {
    t.path = removeDotSegments(ref.path.starts_with('/') ? ref.path : mergePaths(*this, ref.path));
    t.rawQuery = ref.rawQuery;
    t.hasQuery = ref.hasQuery;
  }
  t.fragment = ref.fragment;
  t.hasFragment = ref.hasFragment;
  return t;
}

std::string URL::str() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (hasAuthority) {
    out += "//";
    if (!userinfo.empty()) out += userinfo + "@";
    out += host;
    // Without the slash, host "h" and path "a" would run together as "ha".
    if (!path.empty() && !path.starts_with('/')) out += "/";
  }
  out += path;
  if (hasQuery && !rawQuery.empty()) out += "?" + rawQuery;
  if (hasFragment) out += "#" + fragment;
  return out;
}

std::string percentEscape(std::string_view s, std::string_view kept) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // Unsigned bytes keep the shift within 0 to 15, a valid index into hex; '/' (0x2F) becomes
  // "%2F".
  for (unsigned char c : s) {
    if (absl::ascii_isalnum(c) || kept.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out += {'%', hex[c >> 4], hex[c & 15]};
    }
  }
  return out;
}

kx::Result<std::string> percentUnescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // The message quotes at most three characters from the '%', fewer when the text ends early.
    if (i + 2 >= s.size() || hexValue(s[i + 1]) < 0 || hexValue(s[i + 2]) < 0)
      return kx::fail(fmt::format("invalid URL escape \"{}\"", s.substr(i, 3)));
    out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
    i += 2;
  }
  return out;
}

std::string queryEscape(std::string_view s) {
  // The space is kept only to become '+'; a '+' of the text is escaped.
  std::string out = percentEscape(s, "-_.~ ");
  std::ranges::replace(out, ' ', '+');
  return out;
}

// '%' is not kept, so text that is already escaped gets escaped again: "a/b%20" becomes
// "a%2Fb%2520".
std::string pathEscape(std::string_view s) { return percentEscape(s, "-_.~!$&'()*+,;=:@"); }

kx::Result<std::string> pathSegment(std::string_view s) {
  if (s.empty() || s == "." || s == "..")
    return kx::fail(fmt::format("{:?} cannot be one segment of a URL path", s));
  return pathEscape(s);
}

bool queryUnescape(std::string_view s, std::string& out) {
  std::string plain(s);
  // Plus signs are replaced before decoding, so that a '+' written as "%2B" survives. On failure,
  // out is emptied rather than left with its old content.
  std::ranges::replace(plain, '+', ' ');
  auto decoded = percentUnescape(plain);
  out = decoded ? std::move(*decoded) : std::string();
  return decoded.has_value();
}

std::string FormValues::get(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() || it->second.empty() ? std::string() : it->second.front();
}

std::string FormValues::encode() const {
  std::string out;
  // Keys come in the map's order, and the values of one key in the order they were added.
  for (const auto& [key, list] : values_) {
    for (const auto& v : list) {
      if (!out.empty()) out.push_back('&');
      out += queryEscape(key) + "=" + queryEscape(v);
    }
  }
  return out;
}

// Repeated keys collect their values, empty pairs are skipped, and a pair without '=' gets an
// empty value: "a=1&&b" gives a="1" and b="".
kx::Result<FormValues> FormValues::parse(std::string_view body) {
  FormValues values;
  while (!body.empty()) {
    auto amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    std::string key, value;
    if (!queryUnescape(pair.substr(0, eq), key) ||
        !queryUnescape(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), value)) {
      return kx::fail(fmt::format("invalid URL escape in form field \"{}\"", pair.substr(0, eq)));
    }
    values.add(key, std::move(value));
  }
  return values;
}

}  // namespace net
