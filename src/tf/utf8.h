// UTF-8 well-formedness, for text that arrives from outside.
#pragma once

#include <string>
#include <string_view>

namespace tf {

// True when `s` is well-formed UTF-8 (no overlongs, surrogates or code points above U+10FFFF).
bool validUTF8(std::string_view s);

// `s` with every byte that starts no well-formed sequence replaced by U+FFFD.
std::string toValidUTF8(std::string_view s);

}  // namespace tf
