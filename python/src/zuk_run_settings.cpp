/*
 * Builds the settings of a run from the caller's options, and explains in words when frequency
 * limits leave no bin to compute moments from. The second function expects settings the first has
 * completed, since it reads the limits and the sampling period from them.
 */
#include "python/src/zuk_run_settings.h"

#include <cmath>

#include "core/precision.h"
#include "core/runtime_error.h"
#include "core/settings_rules.h"
#include "core/sizes.h"
#include "runs/bin_range.h"
#include "tools/zuk_run/message_number.h"

namespace zuk::python {

Settings zuk_run_settings(const RunOptions& o) {
  Settings s;
  s.sample_ms = o.sample_ms;
  s.start_ms = o.start_ms;
  s.amp_factor = amp_factor_of_scale(o.scale);
  // A switch that is not given, or gives 0, leaves zuk's default.
  s.window_ms = o.window_ms.value_or(0);
  s.step_ms = o.step_ms.value_or(0);
  s.low_khz = o.low_khz.value_or(0);
  s.high_khz = o.high_khz.value_or(0);

  // The order matters: the prompt test looks at the window after defaults, and the step is settled
  // only once the window has its answer.
  apply_default_window_and_limit(s);
  // zuk-run answers the window prompt with the longest window zuk takes.
  if (window_needs_prompt(s)) s.window_ms = to_double(longest_window_ms(s.sample_ms));
  settle_step_and_window(s);
  return s;
}

std::optional<std::string> empty_bin_range(const Settings& s) {
  // The period is in ms, so its inverse is in kHz: 0.0625 ms gives 8 kHz.
  const double nyquist_khz = to_double(0.5L / s.sample_ms);
  const BinRange bins = bin_range(s, BIN_COUNT);
  const EmptyBins empty = empty_bins(s, bins);
  if (empty == EmptyBins::NONE) return std::nullopt;
  using zuk_run::message_number;
  const std::string limits = "low_khz " + message_number(s.low_khz) + " and high_khz " + message_number(s.high_khz) +
                             " (half the sampling rate is " + message_number(nyquist_khz) + " kHz)";
  if (empty == EmptyBins::LOW_NOT_BELOW_HIGH) {
    return limits + ": low_khz is not below the upper limit, so no bin is left for the moments";
  }
  // Reached when the limits are in order but still select no bin after rounding, so the message
  // names the bins.
  return limits + " round to bins " + std::to_string(bins.lo_bin) + " and " + std::to_string(bins.hi_bin) +
         " of the " + std::to_string(FFT_SIZE) + "-point spectrum: no bin is left for the moments";
}

}  // namespace zuk::python
