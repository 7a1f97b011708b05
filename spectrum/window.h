// The analysis window: a Hamming window sampled at half-sample offsets and
// normalised to unit gain at zero frequency.
#pragma once

#include "core/sizes.h"

namespace zuk {

template <int Log2>
struct WindowTableOf {
  float w[TransformSizes<Log2>::FRAME_MAX];
  int n = 0;
};

using WindowTable = WindowTableOf<FFT_LOG2>;

// w[i] = (0.54 - 0.46 cos(2 pi (i + 0.5) / n)) / (0.54 n), i = 0..n-1, each
// evaluated in extended precision and stored as a single. Nothing for
// n <= 0. For the transforms of 2^10 to 2^FFT_LOG2_MAX points.
template <int Log2>
void build_window(WindowTableOf<Log2>& table, int n);

}  // namespace zuk
