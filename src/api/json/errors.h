// Typed decoding failures, so callers can tell malformed JSON from JSON of the
// wrong shape and read where in the body decoding stopped.
#pragma once

#include <cstddef>
#include <string>

#include "common/error.h"

namespace api::json {

// The text is not JSON (or ends early).
struct SyntaxError final : kx::ErrorDetail {
  std::string message;
  std::size_t offset = 0;
  std::string text() const override;
  std::string typeName() const override { return "*json.SyntaxError"; }
};

// A JSON value that does not fit its target (a number for a text, a text
// outside an enumeration's table, ...).
struct UnmarshalTypeError final : kx::ErrorDetail {
  std::string value;  // what was found: "number", "string", or the rejected text
  std::string type;   // the target's type name
  std::string field;  // "Record.key" when known
  std::size_t offset = 0;
  std::string text() const override;
  std::string typeName() const override { return "*json.UnmarshalTypeError"; }
};

}  // namespace api::json
