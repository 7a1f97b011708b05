// The transform of a frame, fast, with exactly the bits of
// transform_frame / real_fft: the same butterflies in the same rounding
// steps, the twiddles from the same recurrence (computed once), single
// operations in single SIMD lanes, and every product with a double twiddle
// evaluated in double with a proven bound (core/single_from_double.h).
// A stage (or the unpacking pass) with a product the bound does not settle
// (rare) is formed again butterfly by butterfly from the exact values
// before it, the unsettled butterflies by the reference's own arithmetic;
// the stages after it go on fast. SSE2, AVX2 or AVX-512, as
// core/simd_level.h says. Nothing in the bound depends on the length: zuk's 1024 points, and
// 2048 and 4096 for zuk-run's own runs (instantiated in the .cpp).
#pragma once

#include "spectrum/fft.h"

namespace zuk {

// As transform_frame(buffer, reals, window, n).
template <int Log2>
void fast_transform_frame(FftBufferOf<Log2>& buffer, const FrameRealsOf<Log2>& reals, const WindowTableOf<Log2>& window,
                          int n);

// As real_fft(buffer, Log2).
template <int Log2>
void fast_real_fft(FftBufferOf<Log2>& buffer);

}  // namespace zuk
