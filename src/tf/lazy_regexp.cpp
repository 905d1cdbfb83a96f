/*
 * Holds a pattern with its options and builds the RE2 object once, on first use, for all copies
 * that share the state.
 */
#include "tf/lazy_regexp.h"

#include <re2/re2.h>

#include <mutex>
#include <optional>

namespace tf {

struct LazyRegexp::State {
  State(std::string p, bool quiet)
      : pattern(std::move(p)), options(quiet ? RE2::Quiet : RE2::DefaultOptions) {}
  std::string pattern;
  re2::RE2::Options options;
  std::once_flag once;
  std::optional<re2::RE2> regexp;
};

LazyRegexp::LazyRegexp(std::string pattern, bool quiet)
    : state_(std::make_shared<State>(std::move(pattern), quiet)) {}

const re2::RE2& LazyRegexp::compiled() const {
  // Concurrent first callers wait here until the regexp is in place, so the dereference below
  // finds it.
  std::call_once(state_->once, [s = state_.get()] { s->regexp.emplace(s->pattern, s->options); });
  return *state_->regexp;
}

bool LazyRegexp::partialMatch(std::string_view text) const {
  return re2::RE2::PartialMatch(text, compiled());
}

}  // namespace tf
