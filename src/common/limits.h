// Bounds on outside input that every layer shares.
#pragma once

namespace kx {

// Containers nested deeper than this are refused wherever outside input is parsed (JSON
// documents, Terraform values, stored state, API answers). No real document comes near it
// (Terraform's own values are rarely 30 deep), yet it keeps every recursive walk over what
// was accepted far from the end of a thread's stack, sanitizer builds included.
inline constexpr int kMaxNestingDepth = 1000;

}  // namespace kx
