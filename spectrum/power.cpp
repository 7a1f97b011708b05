/*
 * Computes bin powers less a calibration spectrum, adds powers into running sums, and converts a
 * frequency limit to a bin number. The fast versions fall back on the two power loops, so their
 * grouping of terms must stay as it is.
 */
#include "spectrum/power.h"

#include <cstdint>

#include "core/precision.h"

namespace zuk {

template <int Log2>
void subtract_calibration(const FftBufferOf<Log2>& fft, const BinPowers<Log2>& cal, PowerSpectrumOf<Log2>& spectrum) {
  for (int k = 0; k < TransformSizes<Log2>::BIN_TABLE_SIZE; ++k)
    spectrum.power[k] = to_single_checked(bin_power(fft, k) - cal[k], site::POWER_SPECTRUM);
}

template <int Log2>
void accumulate_power(const FftBufferOf<Log2>& fft, BinPowers<Log2>& sums) {
  for (int k = 0; k < TransformSizes<Log2>::BIN_TABLE_SIZE; ++k) {
    const Extended re = fft.re(k), im = fft.im(k);
    // Stored bin by bin, so an error at bin k comes after the sums below k have changed.
    sums[k] = to_single_checked((re * re + sums[k]) + im * im, site::CAL_SUM);
  }
}

// With 512 bins and 0.1 ms, 2 kHz gives 1024 * 2 * 0.1 = 204.8, so bin 205. The result is not held
// to 0..bin_count.
int nearest_bin(double limit_khz, double sample_ms, int bin_count) {
  return static_cast<int>(round_saturating(ext(2 * bin_count) * limit_khz * sample_ms, INT16_MIN, INT16_MAX));
}

template void subtract_calibration(const FftBufferOf<10>&, const BinPowers<10>&, PowerSpectrumOf<10>&);
template void subtract_calibration(const FftBufferOf<11>&, const BinPowers<11>&, PowerSpectrumOf<11>&);
template void subtract_calibration(const FftBufferOf<12>&, const BinPowers<12>&, PowerSpectrumOf<12>&);
template void accumulate_power(const FftBufferOf<10>&, BinPowers<10>&);
template void accumulate_power(const FftBufferOf<11>&, BinPowers<11>&);
template void accumulate_power(const FftBufferOf<12>&, BinPowers<12>&);

}  // namespace zuk
