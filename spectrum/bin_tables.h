// Per-bin axis values for the moments: warped frequency in kHz, Bark
// value and Bark width; plus the calibration spectrum of the runs.
#pragma once

#include <cstdint>

#include "core/sizes.h"

namespace zuk {

struct BinTables {
  float bin_khz[BIN_TABLE_SIZE];        // warped frequency of each bin, kHz
  float bin_bark[BIN_TABLE_SIZE];       // Bark value of bin_khz
  float bin_bark_step[BIN_TABLE_SIZE];  // bin_bark[i] - bin_bark[i - 1]; 0 for bin 0
  float cal_spectrum[BIN_TABLE_SIZE];   // calibration power per bin
};

// Fills entries 0..m of the three axis tables from sample_ms (positive).
// Raw frequency (i * 0.5) / (m * sample_ms) kHz, warped below 0.25 kHz
// (everything below 0.15 kHz becomes 0.15), Bark by
// 13 atan(0.76 f) + 3.5 atan((f / 7.5)^2). Nothing for m < 0.
void build_bin_tables(BinTables& tables, int m, double sample_ms);

// The low-frequency warp of one raw frequency (kHz, single).
float warp_khz(float f);

// The Bark value of a frequency in kHz, rounded to single.
float bark_of_khz(float f);

}  // namespace zuk
