// Bin powers of a transformed frame combined with the calibration spectrum.
#pragma once

#include "spectrum/bin_tables.h"
#include "spectrum/fft.h"

namespace zuk {

struct PowerSpectrum {
  float power[BIN_TABLE_SIZE];
};

// power[k] = (re^2 + im^2) - cal[k], k = 0..512, in extended precision,
// rounded once to single; negative results stay. Beyond the single range:
// runtime error 205.
void subtract_calibration(const FftBuffer& fft, const float (&cal)[BIN_TABLE_SIZE], PowerSpectrum& spectrum);

// sums[k] = (re^2 + sums[k]) + im^2, k = 0..512, in that order, rounded
// once to single. Beyond the single range: runtime error 205.
void accumulate_power(const FftBuffer& fft, float (&sums)[BIN_TABLE_SIZE]);

// The bin nearest to a frequency limit: Round((1024 * limit_khz) *
// sample_ms), saturated to the 16-bit range.
int nearest_bin(double limit_khz, double sample_ms, int bin_count);

}  // namespace zuk
