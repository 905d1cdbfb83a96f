/*
 * Holds the parts of the data-source look-ups that need no template: the errors for no match and
 * for several, the search patterns and the creation-time text.
 */
#include "kestrane/datasource_lookup.h"

#include <fmt/format.h>

#include <chrono>

namespace kestrane::detail {

tf::Diagnostics noResults() {
  return tf::Diagnostics{}.addError(
      "Your query returned no results. Please change your search criteria and try again.");
}

tf::Diagnostics moreThanOneResult(std::size_t count) {
  return tf::Diagnostics{}.addError(
      fmt::format("Your query returned more than one result (found {} entries). Please try a more specific "
                  "search criteria.",
                  count));
}

}  // namespace kestrane::detail

namespace kestrane {

SearchPattern SearchPattern::fromArgument(const tf::ResourceData& d, std::string_view key,
                                          tf::Diagnostics& diags) {
  SearchPattern p;
  const std::string text = d.getString(key);
  if (text.empty()) return p;
  re2::RE2::Options options;
  // RE2 logs bad expressions by default; here the error is reported through `diags` instead.
  options.set_log_errors(false);
  auto regexp = std::make_shared<const re2::RE2>(text, options);
  if (!regexp->ok()) {
    // The returned pattern stays empty and would match every field, so the caller must check
    // `diags` before using it, as findMatches does.
    diags.addError(regexp->error(), "", {tf::PathStep::attribute(std::string(key))});
    return p;
  }
  p.regexp_ = std::move(regexp);
  return p;
}

std::string creationTimeText(const std::optional<api::Time>& t) {
  return t ? api::formatTime(std::chrono::floor<std::chrono::seconds>(*t)) : std::string();
}

bool SearchPattern::matches(std::string_view field) const {
  return !regexp_ || re2::RE2::PartialMatch(field, *regexp_);
}

}  // namespace kestrane
