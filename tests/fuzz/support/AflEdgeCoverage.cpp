// Edge coverage for AFL++ from GCC's own instrumentation.
//
// The code under test is compiled with -fsanitize-coverage=trace-pc: GCC
// calls __sanitizer_cov_trace_pc at the start of every basic block. AFL++'s
// runtime (afl-compiler-rt.o) owns the shared coverage map and the fork
// server; this file turns the block calls into edges on that map, the way
// AFL's classic instrumentation does: the map cell of an edge is the current
// block's location XOR the previous one's, shifted so A->B differs from B->A.
// (GCC's comparison hooks are left out: AFL++'s runtime uses them only for
// its separate comparison-logging build, and GCC's float hooks have no
// counterpart there.)

#include <cstdint>

extern "C" {

extern uint8_t* __afl_area_ptr;

namespace {
// The map AFL++ sets up by default holds 64 KiB.
constexpr uintptr_t kMapMask = (1u << 16) - 1;
thread_local uintptr_t previousLocation = 0;
} // namespace

__attribute__((no_sanitize_coverage, no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc() {
    const auto pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    const uintptr_t location = (pc ^ (pc >> 16)) & kMapMask;
    __afl_area_ptr[location ^ previousLocation]++;
    previousLocation = location >> 1;
}

} // extern "C"
