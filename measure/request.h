// What one analysis of a recording asks for, as plain values: the host's
// replies and switches as zuk would read them, and the choices beyond the
// host's. zuk-run fills it from its command line, the Python module from
// its arguments; settle() (measure/settled.h) turns it into the settings
// every run, measure and file of the recording then uses.
#pragma once

#include <optional>
#include <string>

#include "measure/measure_selection.h"
#include "signal/frame_level.h"

namespace zuk::measure {

struct AnalysisRequest {
  int rate_hz = 0;  // the recording's sampling rate
  // The sampling period zuk is told: the double 1000 / rate_hz reads back
  // as (host_replies.h); positive.
  double sample_ms = 0;
  double start_ms = 0;  // the time of the first sample
  double scale = 1;     // the amplitude of one sample unit

  // zuk's switches as zuk reads them; a switch not given, or given as 0,
  // leaves zuk's default. window_ms being given at all matters: only an
  // asked-for window enlarges the transform.
  std::optional<double> window_ms, step_ms, low_khz, high_khz;
  // The answer to the window prompt (a window longer than the transform);
  // none: the longest window the transform holds.
  std::optional<double> window_answer;

  // Beyond the host's analysis.
  std::optional<int> fft_size;  // 1024, 2048 or 4096; none: 1024, or what window_ms needs
  double preemphasis = 1;       // y[t] = x[t] - preemphasis * x[t - 1]; 1 is the first difference
  std::optional<double> gate_dbfs;  // the gate in dB re full scale; none: zuk's -80 dB
  bool cal_floor = false;       // negative powers after the calibration count as 0

  // Measures beyond the moments (zuk-run's --measures); none by default.
  MeasureSelection measures;
  // The spectrum of segment points and averages: 0, the Hamming window
  // (zuk's); K, the mean over K sine tapers (measure/segments/multitaper.h).
  int spectrum_tapers = 0;
};

}  // namespace zuk::measure
