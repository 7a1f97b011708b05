// Bin powers of a transformed frame combined with the calibration spectrum,
// for the transforms of 2^10 to 2^FFT_LOG2_MAX points (instantiated in
// the .cpp).
#pragma once

#include "spectrum/bin_tables.h"
#include "spectrum/fft.h"

namespace zuk {

template <int Log2>
struct PowerSpectrumOf {
  float power[TransformSizes<Log2>::BIN_TABLE_SIZE];
};

using PowerSpectrum = PowerSpectrumOf<FFT_LOG2>;

// The calibration spectrum or the power sums of a transform's bins.
template <int Log2>
using BinPowers = float[TransformSizes<Log2>::BIN_TABLE_SIZE];

// power[k] = (re^2 + im^2) - cal[k], k = 0..512 (zuk's bins), in extended
// precision, rounded once to single; negative results stay. Beyond the
// single range: runtime error 205.
template <int Log2>
void subtract_calibration(const FftBufferOf<Log2>& fft, const BinPowers<Log2>& cal, PowerSpectrumOf<Log2>& spectrum);

// sums[k] = (re^2 + sums[k]) + im^2, k = 0..512 (zuk's bins), in that
// order, rounded once to single. Beyond the single range: runtime error 205.
template <int Log2>
void accumulate_power(const FftBufferOf<Log2>& fft, BinPowers<Log2>& sums);

// The bin nearest to a frequency limit: Round((2 * bin_count * limit_khz) *
// sample_ms), saturated to the 16-bit range.
int nearest_bin(double limit_khz, double sample_ms, int bin_count);

}  // namespace zuk
