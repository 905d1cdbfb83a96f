// Texts formatted the way Go's fmt writes them, so messages read like those of
// providers built on the Go SDK.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tf {

// %q of a string: double-quoted with Go escapes.
std::string goQuote(std::string_view s);
// %s of a []string: "[a b c]".
std::string goList(const std::vector<std::string>& items);
// %q of a []string: "[\"a\" \"b\"]".
std::string goQuoteList(const std::vector<std::string>& items);

}  // namespace tf
