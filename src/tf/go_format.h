// Texts formatted the way Go's fmt writes them, so messages read like those of
// providers built on the Go SDK.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/go_quote.h"

namespace tf {

// %q of a string.
using kx::goQuote;
// %s of a []string: "[a b c]".
std::string goList(const std::vector<std::string>& items);
// %q of a []string: "[\"a\" \"b\"]".
std::string goQuoteList(const std::vector<std::string>& items);

}  // namespace tf
