// The 1024-point transform of a frame, fast, with exactly the bits of
// transform_frame / real_fft: the same butterflies in the same rounding
// steps, the twiddles from the same recurrence (computed once), single
// operations in single SIMD lanes, and every product with a double twiddle
// evaluated in double with a proven bound (core/single_from_double.h).
// A frame with any product the bound does not settle (rare) is transformed
// by the reference instead. SSE2 or AVX2, as core/simd_level.h says.
#pragma once

#include "spectrum/fft.h"

namespace zuk {

// As transform_frame(buffer, reals, window, n).
void fast_transform_frame(FftBuffer& buffer, const FrameReals& reals, const WindowTable& window, int n);

// As real_fft(buffer, 10).
void fast_real_fft(FftBuffer& buffer);

}  // namespace zuk
