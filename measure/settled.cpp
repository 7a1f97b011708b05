#include "measure/settled.h"

#include <bit>
#include <cmath>

#include "core/precision.h"
#include "core/settings_rules.h"

namespace zuk::measure {

RecordingSettings settle(const AnalysisRequest& rq) {
  RecordingSettings r;
  r.rate_hz = rq.rate_hz;
  Settings& s = r.zuk;
  s.sample_ms = rq.sample_ms;
  s.start_ms = rq.start_ms;
  r.scale = rq.scale;
  // Unchecked: zuk reports a factor beyond the doubles itself (runtime
  // error 205), and zuk_would_run says it will.
  s.amp_factor = to_double(std::sqrt(2.0L) * r.scale);
  s.window_ms = rq.window_ms.value_or(0);
  s.step_ms = rq.step_ms.value_or(0);
  s.low_khz = rq.low_khz.value_or(0);
  s.high_khz = rq.high_khz.value_or(0);

  // zuk's start-up, with the transform's length in place of 1024 points.
  // A sampling period from a rate is positive and no smaller than a
  // nanosecond, so the defaults raise nothing.
  apply_default_window_and_limit(s);
  r.fft_size = rq.fft_size.value_or(FFT_SIZE);
  if (!rq.fft_size && rq.window_ms) {
    const Extended asked_samples = round_half_even(ext(s.window_ms) / s.sample_ms);
    while (r.fft_size < FFT_SIZE_MAX && asked_samples > r.fft_size) r.fft_size *= 2;
    r.fft_enlarged = r.fft_size != FFT_SIZE;
  }
  if (window_needs_prompt(s, r.fft_size)) {
    r.window_prompted = true;
    s.window_ms = rq.window_answer.value_or(to_double(longest_window_ms(s.sample_ms, r.fft_size)));
  }
  settle_step_and_window(s, r.fft_size);

  // The frame length as the framing rounds it.
  const Extended samples = round_half_even(ext(s.window_ms) / s.sample_ms);
  r.window_samples = static_cast<int>(samples > r.fft_size ? ext(r.fft_size) : samples);
  r.fft_log2 = std::countr_zero(static_cast<unsigned>(r.fft_size));
  r.bin_count = r.fft_size / 2;
  r.bins = bin_range(s, r.bin_count);
  r.preemphasis = rq.preemphasis;
  r.gate_dbfs = rq.gate_dbfs.has_value();
  r.gate_db = rq.gate_dbfs.value_or(LEVEL_GATE_DB);
  r.cal_floor = rq.cal_floor;
  r.measures = resolve_measures(rq.measures, s.sample_ms, r.fft_size, r.bins);
  r.spectrum_tapers = rq.spectrum_tapers;
  return r;
}

bool zuk_would_run(const RecordingSettings& r) {
  const Settings& s = r.zuk;
  return s.sample_ms > 0 && std::isfinite(s.amp_factor) && s.window_ms > 0;
}

bool host_analysis(const RecordingSettings& s) {
  return s.fft_size == FFT_SIZE && s.preemphasis == 1 && s.gate_db == LEVEL_GATE_DB && !s.cal_floor;
}

AnalysisChoices choices_of(const RecordingSettings& s) {
  AnalysisChoices c;
  c.preemphasis = s.preemphasis;
  c.gate_db = s.gate_db;
  c.cal_floor = s.cal_floor;
  c.frame_spectra = s.frame_spectra || s.measures.selection.any();
  c.frame_transforms = s.frame_transforms;
  return c;
}

double bin_khz(const RecordingSettings& s, int bin) {
  return to_double(ext(bin) / (ext(s.fft_size) * s.zuk.sample_ms));
}

}  // namespace zuk::measure
