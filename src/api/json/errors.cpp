/*
 * Builds the message texts of the two JSON decoding errors, both ending with the byte offset.
 */
#include "api/json/errors.h"

#include <fmt/format.h>

namespace api::json {

std::string SyntaxError::text() const { return fmt::format("{} (at byte offset {})", message, offset); }

std::string UnmarshalTypeError::text() const {
  // With no field known, the message names the target type alone.
  if (field.empty())
    return fmt::format("json: cannot unmarshal {} into value of type {} (at byte offset {})", value, type,
                       offset);
  return fmt::format("json: cannot unmarshal {} into field {} of type {} (at byte offset {})", value, field,
                     type, offset);
}

}  // namespace api::json
