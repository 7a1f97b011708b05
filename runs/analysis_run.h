// The analysis run: one result line per frame with the level and the
// spectral moments on a kHz and on a Bark axis.
#pragma once

#include "core/settings.h"

namespace zuk {

// Bin range of the moments from the frequency limits: the nearest bins,
// halves to even, saturated to 16-bit bin numbers, then clamped to 1..511.
struct BinRange {
  int lo_bin;
  int hi_bin;
};
BinRange bin_range(const Settings& s, int bin_count);

void run_analysis(const Settings& s);

}  // namespace zuk
