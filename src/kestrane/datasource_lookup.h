// The generic data-source read: list one collection, keep the records the arguments
// describe and write the single match (or, when asked, the most recent one) back.
#pragma once

#include <re2/re2.h>

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/record.h"
#include "api/time.h"
#include "common/context.h"
#include "common/log.h"
#include "kestrane/config.h"
#include "kestrane/diag.h"
#include "kestrane/generic_operations.h"
#include "tf/resource_data.h"
#include "tf/schema.h"

namespace kestrane {

template <class R>
using ListReader = std::function<kx::Result<std::vector<R>>(const api::Client&, const kx::Context&)>;
template <class R>
using Predicate = std::function<bool(const R&)>;
// Reads the arguments once; an error diagnostic (a bad expression) stops the read.
template <class R>
using FinderGenerator = std::function<std::pair<Predicate<R>, tf::Diagnostics>(const tf::ResourceData&)>;

template <class R>
concept HasCreationTime = requires(const R& r) {
  { r.CreatedAtUnix() } -> std::convertible_to<std::int64_t>;
};

// A text argument searched for as a regular expression, anywhere in the field unless
// the expression anchors it. An argument left empty matches every field.
class SearchPattern {
 public:
  // A bad expression adds an error diagnostic whose summary is the compiler's text.
  static SearchPattern fromArgument(const tf::ResourceData& d, std::string_view key, tf::Diagnostics& diags);
  bool matches(std::string_view field) const;

 private:
  std::shared_ptr<const re2::RE2> regexp_;
};

// The predicate of the look-ups by `name` and `description`, both searched for as
// expressions in the record's `Name` and `Description`.
template <class R>
std::pair<Predicate<R>, tf::Diagnostics> findByNameAndDescription(const tf::ResourceData& d) {
  tf::Diagnostics diags;
  auto name = SearchPattern::fromArgument(d, "name", diags);
  auto description = SearchPattern::fromArgument(d, "description", diags);
  return {
      [name, description](const R& r) { return name.matches(r.Name) && description.matches(r.Description); },
      std::move(diags)};
}

// A creation time as RFC 3339 text in whole seconds, UTC; the empty text when there is none.
std::string creationTimeText(const std::optional<api::Time>& t);

namespace detail {

tf::Diagnostics noResults();
tf::Diagnostics moreThanOneResult(std::size_t count);

// A record without a creation time sorts as the oldest of all.
template <HasCreationTime R>
std::int64_t creationOrder(const R& r) {
  if constexpr (requires { r.CreatedAt.has_value(); }) {
    if (!r.CreatedAt.has_value()) return std::numeric_limits<std::int64_t>::min();
  }
  return r.CreatedAtUnix();
}

// The matches in API order, or the diagnostics that end the read.
template <class R>
struct Matches {
  std::vector<R> records;
  tf::Diagnostics stop;
};

template <class R>
Matches<R> findMatches(const kx::Context& ctx, const tf::ResourceData& d, const tf::Meta& meta,
                       const ListReader<R>& reader, const std::string& objectName,
                       const FinderGenerator<R>& finderGenerator) {
  auto [client, diags] = compositeClient(meta);
  if (!client) return {{}, std::move(diags)};
  kx::logf("[DEBUG] {} data read called. Retrieving object list", objectName);
  auto list = reader(*client->APIClient, ctx);
  if (!list) return {{}, kestraneFromErrList(list.error())};
  auto [matches, finderDiags] = finderGenerator(d);
  if (finderDiags.hasError()) return {{}, std::move(finderDiags)};
  std::vector<R> out;
  for (auto& r : *list)
    if (matches(r)) out.push_back(std::move(r));
  if (out.empty()) return {{}, noResults()};
  return {std::move(out), {}};
}

template <class R>
tf::Diagnostics setSingle(tf::ResourceData& d, const R& record, const std::string& objectName,
                          const AttributeSetter<R>& setter) {
  kx::logf("[DEBUG] Single {} found", objectName);
  kx::logf("[DEBUG] {}", api::printRecord(record));
  return setter(d, record);
}

}  // namespace detail

// The newest record by creation time; reorders `records`, which must not be empty.
// Records created in the same second keep their API order.
template <HasCreationTime R>
const R& mostRecent(std::vector<R>& records) {
  std::ranges::stable_sort(records, std::greater<>{}, detail::creationOrder<R>);
  return records.front();
}

// Exactly one record may match.
template <class R>
tf::CrudFunc dataSourceKestraneRead(ListReader<R> reader, std::string objectName, AttributeSetter<R> setter,
                                    FinderGenerator<R> finderGenerator) {
  return [=](const kx::Context& ctx, tf::ResourceData& d, const tf::Meta& meta) -> tf::Diagnostics {
    auto found = detail::findMatches(ctx, d, meta, reader, objectName, finderGenerator);
    if (found.stop.hasError()) return found.stop;
    if (found.records.size() > 1) return detail::moreThanOneResult(found.records.size());
    return detail::setSingle(d, found.records.front(), objectName, setter);
  };
}

// As dataSourceKestraneRead, but several matches are narrowed to the newest when the
// data source's `most_recent` argument is true.
template <HasCreationTime R>
tf::CrudFunc dataSourceKestraneRecentRead(ListReader<R> reader, std::string objectName,
                                          AttributeSetter<R> setter, FinderGenerator<R> finderGenerator) {
  return [=](const kx::Context& ctx, tf::ResourceData& d, const tf::Meta& meta) -> tf::Diagnostics {
    auto found = detail::findMatches(ctx, d, meta, reader, objectName, finderGenerator);
    if (found.stop.hasError()) return found.stop;
    if (found.records.size() == 1) return detail::setSingle(d, found.records.front(), objectName, setter);
    if (!d.getBool("most_recent")) return detail::moreThanOneResult(found.records.size());
    kx::logf("[DEBUG] Multiple results found and `most_recent` is set");
    return detail::setSingle(d, mostRecent(found.records), objectName, setter);
  };
}

}  // namespace kestrane
