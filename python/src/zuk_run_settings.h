// The Settings zuk runs with when zuk-run starts it for a recording: the
// replies zuk-run gives (the sampling period 1000 / rate, the start time,
// the scale), the switches it passes (/W:, /T:, /I:, /F:, each only when
// given), and its answer to zuk's window prompt (the longest window zuk
// takes, 1024 sampling periods), with zuk's start-up rules applied to them
// in zuk's order: the defaults, the prompt, the step from the answered
// window, the window cut to its limit.
#pragma once

#include <optional>
#include <string>

#include "core/settings.h"

namespace zuk::python {

struct RunOptions {
  double sample_ms = 0;  // > 0, finite
  double start_ms = 0;   // finite
  double scale = 1;      // finite
  std::optional<double> window_ms, step_ms, low_khz, high_khz;  // finite when given
};

// Runtime errors as zuk's start-up raises them (sqrt(2) * scale too large
// for a double: 205 at 0001:0003; 0.5 / sample_ms too large: 205 at
// 0001:0005).
Settings zuk_run_settings(const RunOptions& options);

// Why the frequency limits of `s` leave the moments no bin (every loud
// frame would read 0.000, which looks like a measurement), as zuk-run
// refuses them; nullopt when they leave some.
std::optional<std::string> empty_bin_range(const Settings& s);

}  // namespace zuk::python
