// Compiled for the page, the filter's helpers meet two x86 builtins WebAssembly lacks: the
// RLE8 encoder asks the CPU for SSE2 and has an SSE2 scan beside its portable one. Here the
// CPU answers "no SSE2", so the portable scan runs, and the SSE2 mask is a plain loop so
// that the unused scan still compiles. Given to those sources alone, as a forced include.
#pragma once

#define __builtin_cpu_supports(feature) 0

static inline int clpWasmByteMask(char __attribute__((vector_size(16))) lanes) {
    int mask = 0;
    for (int i = 0; i < 16; ++i) mask |= (lanes[i] != 0 ? 1 : 0) << i;
    return mask;
}
#define __builtin_ia32_pmovmskb128(lanes) clpWasmByteMask(lanes)
