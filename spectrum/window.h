// The analysis window: a Hamming window sampled at half-sample offsets and
// normalised to unit gain at zero frequency.
#pragma once

#include "core/sizes.h"

namespace zuk {

struct WindowTable {
  float w[FRAME_MAX];
  int n = 0;
};

// w[i] = (0.54 - 0.46 cos(2 pi (i + 0.5) / n)) / (0.54 n), i = 0..n-1, each
// evaluated in extended precision and stored as a single. Nothing for n <= 0.
void build_window(WindowTable& table, int n);

}  // namespace zuk
