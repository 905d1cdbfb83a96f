// A regular expression compiled when first matched: a provider holds dozens of patterns in
// its schemas, built on every start, and a run uses few of them. RE2 stays out of this header:
// every schema's file includes it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace tf {

class LazyRegexp {
 public:
  // `quiet`: a pattern that does not compile is not logged (it then matches nothing).
  explicit LazyRegexp(std::string pattern, bool quiet = false);

  // Compiled on the first call, from whichever thread makes it; read-only afterwards.
  const re2::RE2& compiled() const;
  bool partialMatch(std::string_view text) const;

 private:
  struct State;
  std::shared_ptr<State> state_;  // shared: validators are copied with their schemas
};

}  // namespace tf
