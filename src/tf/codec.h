// Wire encodings of values exactly as Terraform writes them: msgpack (plans, state,
// config) and the JSON form (stored state). Decoders never trust their input.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "tf/value.h"

namespace tf {

[[nodiscard]] kx::Result<Value> decodeMsgpack(std::string_view bytes, const Type& type);
std::string encodeMsgpack(const Value& value, const Type& type);

// JSON has no unknowns: encoding one fails.
[[nodiscard]] kx::Result<Value> decodeJSONValue(std::string_view json, const Type& type);
[[nodiscard]] kx::Result<std::string> encodeJSONValue(const Value& value, const Type& type);

}  // namespace tf
