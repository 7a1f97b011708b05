// Fast forms of the bin-power passes, with the very singles (and runtime
// errors) of subtract_calibration and accumulate_power.
#pragma once

#include "spectrum/power.h"

namespace zuk {

// As subtract_calibration.
void fast_subtract_calibration(const FftBuffer& fft, const float (&cal)[BIN_TABLE_SIZE], PowerSpectrum& spectrum);

// As accumulate_power.
void fast_accumulate_power(const FftBuffer& fft, float (&sums)[BIN_TABLE_SIZE]);

}  // namespace zuk
