// The settings of one analysis asked for from Python: the arguments, as
// values, made into the measuring library's request and settled by its
// rules (measure/settled.h), so that the same arguments mean the same
// analysis as zuk-run's options: zuk's defaults, its window prompt
// answered with the longest window the transform holds, and a longer
// transform only for an asked-for window that needs one.
#pragma once

#include <optional>
#include <string>

#include "measure/settled.h"

namespace zuk::python {

using measure::RecordingSettings;

struct AnalysisValues {
  double rate = 0;       // the sampling rate in Hz, > 0
  double sample_ms = 0;  // 1000 / rate as a double: > 0, finite
  double start_ms = 0;   // finite
  double scale = 1;      // finite
  std::optional<double> window_ms, step_ms, low_khz, high_khz;  // finite when given
  std::optional<int> fft_size;  // 1024, 2048 or 4096
  double preemphasis = 1;       // 1: the first difference
  std::optional<double> gate_dbfs;
  bool cal_floor = false;
  measure::MeasureSelection measures;  // beyond the moments: zuk-run's --measures, --bands, --slope-band
  int spectrum_tapers = 0;             // 0: the Hamming window; K: K sine tapers (--spectrum multitaper:K)
};

// The settled settings. Raises zuk's start-up runtime errors first, as zuk
// raises them (sqrt(2) * scale too large for a double: 205 at 0001:0003;
// 0.5 / sample_ms too large: 205 at 0001:0005).
RecordingSettings settled_settings(const AnalysisValues& values);

// Why the frequency limits of `s` leave the moments no bin (every loud
// frame would read 0.000, which looks like a measurement), as zuk-run
// refuses them; nullopt when they leave some.
std::optional<std::string> empty_bin_range(const RecordingSettings& s);

}  // namespace zuk::python
