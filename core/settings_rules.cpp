/*
 * Replaces zero settings with defaults and fits the window to the transform, working in extended
 * precision and narrowing to double on each store.
 */
#include "core/settings_rules.h"

#include <cmath>

#include "core/runtime_error.h"
#include "core/sizes.h"

namespace zuk {

double amp_factor_of_scale(double scale) { return to_double_checked(std::sqrt(2.0L) * scale, site::AMP_FACTOR); }

Extended longest_window_ms(double sample_ms, int fft_size) { return ext(fft_size) * sample_ms; }

void apply_default_window_and_limit(Settings& s) {
  if (s.window_ms == 0) s.window_ms = DEFAULT_WINDOW_MS;
  if (s.high_khz == 0) {
    // Half the sampling rate; with no sampling period there is none.
    if (s.sample_ms == 0) raise_runtime_error(ERR_DIVISION_BY_ZERO, site::NYQUIST_DIVIDE);
    // The period is in ms, so its reciprocal is in kHz: 0.1 ms gives a limit of 5 kHz.
    s.high_khz = to_double_checked(0.5L / s.sample_ms, site::NYQUIST_OVERFLOW);
  }
}

bool window_needs_prompt(const Settings& s, int fft_size) {
  return longest_window_ms(s.sample_ms, fft_size) < s.window_ms;
}

void settle_step_and_window(Settings& s, int fft_size) {
  // The step comes from the window before the cut: 20 ms gives 10 even if the window then shrinks.
  if (s.step_ms == 0) s.step_ms = to_double(ext(s.window_ms) / 2);
  const Extended longest = longest_window_ms(s.sample_ms, fft_size);
  if (longest < s.window_ms) s.window_ms = to_double(longest);
}

}  // namespace zuk
