// The analysis of one recording as zuk-run asks for it: the settings zuk
// holds once it has read zuk-run's replies and switches, worked out with
// zuk's own rules (defaults, the window prompt and its limit, the window in
// samples, the bin range), and the choices beyond the host's analysis.
#pragma once

#include <optional>
#include <string>

#include "core/settings.h"
#include "runs/analysis_run.h"
#include "tools/zuk_run/zuk_run_options.h"

namespace zuk::zuk_run {

struct RecordingSettings {
  int rate_hz = 0;
  // As zuk holds them after start-up: sample_ms, start_ms, amp_factor,
  // window_ms (after the prompt and the limit), step_ms, low_khz, high_khz
  // (half the sampling rate when not given). No texts.
  Settings zuk;
  double scale = 1;              // the amplitude of one sample unit
  bool window_prompted = false;  // the window was longer than the transform: zuk asks
  bool fft_enlarged = false;     // --window asked for more than 1024 samples: a longer transform
  int window_samples = 0;
  int fft_size = 0;
  int bin_count = 0;  // the bin of half the sampling rate: fft_size / 2
  BinRange bins{};    // the moments' bins, lo_bin..hi_bin
  double preemphasis = 1;  // y[t] = x[t] - preemphasis * x[t - 1]
  double gate_db = 0;      // frames at or below this level are quiet
  bool gate_dbfs = false;  // the level (and the gate) in dB re full scale
};

inline constexpr int FFT_SIZE_MAX = 4096;

// The settings of `options` for a recording at `rate_hz` (positive).
RecordingSettings settle_settings(const Options& options, int rate_hz);

// The settings zuk holds for `options` at `rate_hz`, or nullopt when zuk
// would not start a run with them (its own message then tells why).
std::optional<Settings> settings_zuk_holds(const Options& options, int rate_hz);

// Whether every setting is the host's (a 1024-point transform, the first
// difference, the -80 dB gate, no floor): then zuk itself measures.
bool host_analysis(const Options& options, const RecordingSettings& s);

// The frequency in kHz of bin `bin`: bin / (fft_size * sample_ms).
double bin_khz(const RecordingSettings& s, int bin);

}  // namespace zuk::zuk_run
