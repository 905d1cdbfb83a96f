// JSON parsing for outside input: no exceptions, no recursion, bounded nesting.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/limits.h"

namespace kx {

// A document nested deeper than kMaxNestingDepth. `Key` names the member of the outermost
// object under which that happened (a state's attribute), empty when there is none.
struct JSONTooDeep final : ErrorDetail {
  std::string Key;
  std::string text() const override;
  std::string typeName() const override { return "*kx.JSONTooDeep"; }
};

// Parses a whole document. Nesting past the limit is skipped as it is read, never built, and
// fails with JSONTooDeep; malformed text fails with "the text is not valid JSON". Parsing,
// destroying and dumping what this returns never recurse past the limit.
template <class Json = nlohmann::json>
[[nodiscard]] Result<Json> parseJSON(std::string_view text) {
  using Event = nlohmann::json::parse_event_t;
  std::string key;
  bool tooDeep = false;
  JSONTooDeep where;
  typename Json::parser_callback_t limit = [&](int depth, Event event, Json& parsed) {
    if (event == Event::key && depth == 1 && !tooDeep) key = parsed.template get<std::string>();
    if ((event != Event::object_start && event != Event::array_start) || depth < kMaxNestingDepth)
      return true;
    if (!tooDeep) where.Key = key;
    tooDeep = true;
    return false;
  };
  Json j = Json::parse(text.begin(), text.end(), limit, /*allow_exceptions=*/false);
  if (tooDeep) return fail(Error::of(std::move(where)));
  if (j.is_discarded()) return fail("the text is not valid JSON");
  return j;
}

}  // namespace kx
