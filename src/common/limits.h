// Bounds on outside input that every layer shares.
#pragma once

#include <cstddef>

namespace kx {

// Containers nested deeper than this are refused wherever outside input is parsed (JSON
// documents, Terraform values, stored state, API answers). No real document comes near it
// (Terraform's own values are rarely 30 deep), yet it keeps every recursive walk over what
// was accepted far from the end of a thread's stack, sanitizer builds included.
inline constexpr int kMaxNestingDepth = 1000;

// What all answers in flight may hold at once, their bodies and what decoding builds from them
// (common/answer_memory.h): far beyond any real answer, yet it keeps the plug-in within a few
// hundred MB whatever the cloud sends and whatever -parallelism asks.
inline constexpr std::size_t kAnswerMemoryPool = std::size_t{256} << 20;

}  // namespace kx
