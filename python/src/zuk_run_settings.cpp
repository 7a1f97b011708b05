#include "python/src/zuk_run_settings.h"

#include <cmath>

#include "core/precision.h"
#include "core/runtime_error.h"
#include "core/sizes.h"

namespace zuk::python {

Settings zuk_run_settings(const RunOptions& o) {
  Settings s;
  s.sample_ms = o.sample_ms;
  s.start_ms = o.start_ms;
  s.amp_factor = to_double_checked(std::sqrt(2.0L) * o.scale, site::AMP_FACTOR);
  // A switch that is not given, or gives 0, leaves zuk's default.
  s.window_ms = o.window_ms.value_or(0);
  s.step_ms = o.step_ms.value_or(0);
  s.low_khz = o.low_khz.value_or(0);
  s.high_khz = o.high_khz.value_or(0);

  if (s.window_ms == 0) s.window_ms = DEFAULT_WINDOW_MS;
  if (s.high_khz == 0) s.high_khz = to_double_checked(0.5L / s.sample_ms, site::NYQUIST_OVERFLOW);
  const Extended longest_window_ms = ext(FFT_SIZE) * s.sample_ms;  // exact: a power of two
  if (longest_window_ms < s.window_ms) {
    s.window_ms = to_double(longest_window_ms);  // zuk-run's answer to the prompt
  }
  if (s.step_ms == 0) s.step_ms = to_double(ext(s.window_ms) / 2);
  return s;
}

}  // namespace zuk::python
