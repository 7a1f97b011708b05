// Per-bin axis values for the moments: warped frequency in kHz, Bark
// value and Bark width; plus the calibration spectrum of the runs.
#pragma once

#include <cstdint>

#include "core/sizes.h"

namespace zuk {

template <int Log2>
struct BinTablesOf {
  static constexpr int SIZE = TransformSizes<Log2>::BIN_TABLE_SIZE;
  float bin_khz[SIZE];        // warped frequency of each bin, kHz
  float bin_bark[SIZE];       // Bark value of bin_khz
  float bin_bark_step[SIZE];  // bin_bark[i] - bin_bark[i - 1]; 0 for bin 0
  float cal_spectrum[SIZE];   // calibration power per bin
};

using BinTables = BinTablesOf<FFT_LOG2>;

// Fills entries 0..m of the three axis tables from sample_ms (positive).
// Raw frequency (i * 0.5) / (m * sample_ms) kHz, warped below 0.25 kHz
// (everything below 0.15 kHz becomes 0.15), Bark by
// 13 atan(0.76 f) + 3.5 atan((f / 7.5)^2). Nothing for m < 0. For the
// transforms of 2^10 to 2^FFT_LOG2_MAX points (m at most their BIN_COUNT).
template <int Log2>
void build_bin_tables(BinTablesOf<Log2>& tables, int m, double sample_ms);

// The low-frequency warp of one raw frequency (kHz, single).
float warp_khz(float f);

// The Bark value of a frequency in kHz, rounded to single.
float bark_of_khz(float f);

}  // namespace zuk
