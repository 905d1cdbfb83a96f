/*
 * Words the nesting failure, naming the limit but not `Key`.
 */
#include "common/json_parse.h"

#include <fmt/format.h>

namespace kx {

std::string JSONTooDeep::text() const {
  return fmt::format("JSON is nested more than {} levels deep", kMaxNestingDepth);
}

}  // namespace kx
