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

// Limits that leave the moments no bin, for which every loud frame would
// read as moments of 0.000: a lower limit not below the upper one (capped
// at half the sampling rate), or limits that round to bins in the wrong
// order.
enum class EmptyBins { NONE, LOW_NOT_BELOW_HIGH, BINS_CROSS };
EmptyBins empty_bins(const Settings& s, const BinRange& bins);

}  // namespace zuk
