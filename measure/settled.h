// The settings of one analysis, settled once: zuk's start-up rules
// (core/settings_rules.h) applied to a request, with the transform it
// takes, the window in samples, the bin range and the choices beyond the
// host's. Every run of the recording (zuk through zuk-run, the run
// in-process, segment frames, points and averages, calibration context,
// the settings file) uses these and nothing else, so they cannot disagree.
#pragma once

#include "core/settings.h"
#include "core/sizes.h"
#include "measure/request.h"
#include "measure/spectral_measures.h"
#include "runs/analysis_choices.h"
#include "runs/bin_range.h"

namespace zuk::measure {

// The longest transform of zuk-run's own runs.
inline constexpr int FFT_SIZE_MAX = TransformSizes<FFT_LOG2_MAX>::FFT_SIZE;

struct RecordingSettings {
  int rate_hz = 0;
  // As zuk holds them after start-up: sample_ms, start_ms, amp_factor,
  // window_ms (after the prompt and the limit), step_ms, low_khz, high_khz
  // (half the sampling rate when not given). No texts.
  Settings zuk;
  double scale = 1;              // the amplitude of one sample unit
  bool window_prompted = false;  // the window was longer than the transform: zuk asks
  bool fft_enlarged = false;     // window_ms asked for more than 1024 samples: a longer transform
  int window_samples = 0;
  int fft_size = 0;
  int fft_log2 = 0;
  int bin_count = 0;  // the bin of half the sampling rate: fft_size / 2
  BinRange bins{};    // the moments' bins, lo_bin..hi_bin
  double preemphasis = 1;  // y[t] = x[t] - preemphasis * x[t - 1]
  double gate_db = 0;      // frames at or below this level are quiet
  bool gate_dbfs = false;  // the level (and the gate) in dB re full scale
  bool cal_floor = false;  // negative powers after the calibration count as 0
  // The measures beyond the moments, placed on these bins; with any, the
  // runs hand each loud frame's spectrum to their sink.
  ResolvedMeasures measures;
  int spectrum_tapers = 0;  // AnalysisRequest::spectrum_tapers
  // Hand each loud frame's spectrum to the sink even without measures: the
  // figures draw the segments' spectra. Changes no value.
  bool frame_spectra = false;
  // Hand each loud frame's transform to the sink (AnalysisSink::transformed).
  // Changes no value.
  bool frame_transforms = false;
};

// The settings of `request` (sample_ms positive). Never throws: settings
// zuk would refuse are settled as zuk holds them, and zuk_would_run tells.
RecordingSettings settle(const AnalysisRequest& request);

// Whether zuk starts a run with these settings (a finite amplitude factor,
// a positive window); otherwise its own runtime error or silence says why.
bool zuk_would_run(const RecordingSettings& s);

// Whether every choice is the host's (a 1024-point transform, the first
// difference, the -80 dB gate, no floor): then zuk itself can measure.
bool host_analysis(const RecordingSettings& s);

// The choices the runs take for these settings.
AnalysisChoices choices_of(const RecordingSettings& s);

// The frequency in kHz of bin `bin`: bin / (fft_size * sample_ms).
double bin_khz(const RecordingSettings& s, int bin);

}  // namespace zuk::measure
