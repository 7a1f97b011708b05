#include "spectrum/power.h"

#include <cstdint>

#include "core/precision.h"

namespace zuk {

void subtract_calibration(const FftBuffer& fft, const float (&cal)[BIN_TABLE_SIZE], PowerSpectrum& spectrum) {
  for (int k = 0; k < BIN_TABLE_SIZE; ++k)
    spectrum.power[k] = to_single_checked(bin_power(fft, k) - cal[k], site::POWER_SPECTRUM);
}

void accumulate_power(const FftBuffer& fft, float (&sums)[BIN_TABLE_SIZE]) {
  for (int k = 0; k < BIN_TABLE_SIZE; ++k) {
    const Extended re = fft.re(k), im = fft.im(k);
    sums[k] = to_single_checked((re * re + sums[k]) + im * im, site::CAL_SUM);
  }
}

int nearest_bin(double limit_khz, double sample_ms, int bin_count) {
  return static_cast<int>(round_saturating(ext(2 * bin_count) * limit_khz * sample_ms, INT16_MIN, INT16_MAX));
}

}  // namespace zuk
