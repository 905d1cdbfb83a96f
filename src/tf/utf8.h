// UTF-8 well-formedness, for text that arrives from outside.
#pragma once

#include <string_view>

namespace tf {

// True when `s` is well-formed UTF-8 (no overlongs, surrogates or code points above U+10FFFF).
bool validUTF8(std::string_view s);

}  // namespace tf
