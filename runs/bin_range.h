// The bins the moments are taken over, from the frequency limits.
#pragma once

#include "core/settings.h"

namespace zuk {

// The nearest bins to low_khz and high_khz, halves to even, saturated to
// 16-bit bin numbers, then clamped to 1..bin_count - 1: neither bin 0 nor
// the bin at half the sampling rate ever counts.
struct BinRange {
  int lo_bin;
  int hi_bin;
};
BinRange bin_range(const Settings& s, int bin_count);

}  // namespace zuk
