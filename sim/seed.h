// The built-in seed (sim/seed_default.json, compiled in).
#pragma once

#include <string_view>

namespace sim {

std::string_view defaultSeed();

}  // namespace sim
