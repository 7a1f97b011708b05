// Fast pre-emphasis and frame level with the very results of preemphasize
// and frame_level_db, bit for bit, including the runtime error of an
// overflowing pre-emphasised value; for frames of up to 2^FFT_LOG2_MAX
// samples (instantiated in the .cpp).
#pragma once

#include <cstdint>

#include "signal/frame_level.h"

namespace zuk {

// As preemphasize: values[i] = (s[f + i] - s[f + i - 1]) * amp_factor,
// i = 0..n-1, rounded to single as the extended product would be; a value
// beyond the single range is runtime error 205 (at the same place), raised
// once the frame is done.
template <int Log2>
void fast_preemphasize(const SampleBufferOf<Log2>& buffer, std::int64_t first_index, int n, double amp_factor,
                       FrameRealsOf<Log2>& reals);

// As frame_level_db: the same single.
template <int Log2>
float fast_frame_level_db(const SampleBufferOf<Log2>& buffer, std::int64_t first_index, int n, float amp_factor);

}  // namespace zuk
