// Texts quoted the way Go's %q writes a string, so messages read like those of providers
// built on Go's SDK, and the same bytes are quoted the same way in every layer.
#pragma once

#include <string>
#include <string_view>

namespace kx {

// Double-quoted; `"` and `\` escaped; \a \b \f \n \r \t \v by name; other control bytes and each
// byte that is not part of well-formed UTF-8 as \xNN; non-printing code points (C1 controls, the
// Unicode spaces other than U+0020, format characters, private use) as \uNNNN or \UNNNNNNNN; every
// other character kept as it is: goQuote("é\x01\xff") == "\"é\\x01\\xff\"".
[[nodiscard]] std::string goQuote(std::string_view text);

}  // namespace kx
