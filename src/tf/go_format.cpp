/*
 * Writes string vectors as space-separated text in square brackets, quoting the items first in the
 * second variant; no items give "[]".
 */
#include "tf/go_format.h"

#include <fmt/format.h>

namespace tf {

std::string goList(const std::vector<std::string>& items) {
  return "[" + fmt::format("{}", fmt::join(items, " ")) + "]";
}

std::string goQuoteList(const std::vector<std::string>& items) {
  std::vector<std::string> quoted;
  quoted.reserve(items.size());
  for (const auto& i : items) quoted.push_back(goQuote(i));
  return goList(quoted);
}

}  // namespace tf
