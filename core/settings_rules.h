// What start-up makes of the host's replies and the switches, as pure
// functions, so that everything that runs the analysis in-process (the
// Python module, the tests, zuk-run's own analyses) settles the very same
// Settings as zuk. In start-up's order:
//   1. amp_factor_of_scale: the amplitude factor from the host's scale;
//   2. apply_default_window_and_limit: a window of 0 becomes 20 ms, an
//      upper limit of 0 half the sampling rate;
//   3. window_needs_prompt: a window longer than the transform holds; the
//      host is then asked for one, and its answer replaces window_ms;
//   4. settle_step_and_window: a step of 0 becomes half the (answered)
//      window, and the window is cut to the longest the transform holds.
#pragma once

#include "core/precision.h"
#include "core/settings.h"
#include "core/sizes.h"

namespace zuk {

// sqrt(2) * scale; too large for a double is runtime error 205 at 0001:0003.
double amp_factor_of_scale(double scale);

// The longest window a transform of `fft_size` points holds, that many
// sampling periods: exact in extended precision (a power of two times a
// double). zuk's transform is FFT_SIZE; zuk-run's own runs take longer ones
// by the same rules.
Extended longest_window_ms(double sample_ms, int fft_size = FFT_SIZE);

// A sampling period of 0 with no upper limit is runtime error 200 at
// 0001:0004 (the default would divide by it); a default too large for a
// double is 205 at 0001:0005.
void apply_default_window_and_limit(Settings& s);

bool window_needs_prompt(const Settings& s, int fft_size = FFT_SIZE);

void settle_step_and_window(Settings& s, int fft_size = FFT_SIZE);

}  // namespace zuk
