// GCC's coverage hook feeding afl++'s edge map. Debian's afl++ GCC plug-in is built for
// another GCC revision and refuses to load, and its clang modes lack std::expected, so the
// code is compiled by the project's own GCC with -fsanitize-coverage=trace-pc, and every
// basic block reports here. Not instrumented itself.
#include <cstdint>

extern "C" {
// afl++'s runtime (afl-compiler-rt.o): the shared map (a dummy until afl-fuzz attaches) and
// the previous block, which it clears before each run of a persistent loop.
extern std::uint8_t* __afl_area_ptr;
extern __thread std::uint16_t __afl_prev_loc[];

// afl's classic edge over its 64 KiB map: this block's id mixed with the previous one's,
// shifted so that A->B and B->A differ and a tight loop A->A does not cancel out.
void __sanitizer_cov_trace_pc() {
  auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  auto block = static_cast<std::uint16_t>((pc ^ (pc >> 16)) * 0x9E3779B1u >> 12);
  __afl_area_ptr[block ^ __afl_prev_loc[0]]++;
  __afl_prev_loc[0] = block >> 1;
}
}
