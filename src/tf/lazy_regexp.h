// A regular expression compiled when first matched: a provider holds dozens of patterns in
// its schemas, built on every start, and a run uses few of them.
#pragma once

#include <re2/re2.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tf {

class LazyRegexp {
 public:
  explicit LazyRegexp(std::string pattern, const re2::RE2::Options& options = {})
      : state_(std::make_shared<State>(std::move(pattern), options)) {}

  // Compiled on the first call, from whichever thread makes it; read-only afterwards.
  const re2::RE2& compiled() const {
    std::call_once(state_->once, [s = state_.get()] { s->regexp.emplace(s->pattern, s->options); });
    return *state_->regexp;
  }
  bool partialMatch(std::string_view text) const { return re2::RE2::PartialMatch(text, compiled()); }

 private:
  struct State {
    State(std::string p, const re2::RE2::Options& o) : pattern(std::move(p)), options(o) {}
    std::string pattern;
    re2::RE2::Options options;
    std::once_flag once;
    std::optional<re2::RE2> regexp;
  };
  std::shared_ptr<State> state_;  // shared: validators are copied with their schemas
};

}  // namespace tf
