// Fast forms of the bin-power passes, with the very singles (and runtime
// errors) of subtract_calibration and accumulate_power, for the same
// transforms (instantiated in the .cpp).
#pragma once

#include "spectrum/power.h"

namespace zuk {

// As subtract_calibration.
template <int Log2>
void fast_subtract_calibration(const FftBufferOf<Log2>& fft, const BinPowers<Log2>& cal,
                               PowerSpectrumOf<Log2>& spectrum);

// As accumulate_power.
template <int Log2>
void fast_accumulate_power(const FftBufferOf<Log2>& fft, BinPowers<Log2>& sums);

}  // namespace zuk
