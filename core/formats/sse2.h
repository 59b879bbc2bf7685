// Whether the SSE2 paths are built: with SSE2 and 64-bit registers to move its lanes to and
// from, which every x86-64 processor has. Every other build, the 32-bit x86 one among them,
// takes the portable loops beside each.
#pragma once

#if defined(__SSE2__) && defined(__x86_64__)
#define VELLOX_SSE2 1
#include <emmintrin.h>
#else
#define VELLOX_SSE2 0
#endif
