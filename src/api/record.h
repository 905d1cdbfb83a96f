// Records declare their fields once; that declaration drives JSON encoding,
// lenient or strict decoding, and the "{Field:value ...}" printing of log lines.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace api {

enum class DecodeMode { Lenient, Strict };

// Decodes one JSON value into T, then checks for trailing data.
template <class T>
kx::Result<T> decodeJSON(std::string_view body, DecodeMode mode);

// Compact JSON with HTML-safe escaping and no trailing newline.
template <class T>
kx::Result<std::string> encodeJSON(const T& value);

// "{Field:value ...}" with secret fields masked.
template <class T>
std::string printRecord(const T& value);

}  // namespace api
