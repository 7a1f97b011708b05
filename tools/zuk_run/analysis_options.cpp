#include "tools/zuk_run/analysis_options.h"

#include "core/number_text.h"
#include "core/precision.h"
#include "core/runtime_error.h"
#include "core/sizes.h"
#include "signal/frame_level.h"
#include "signal/framing.h"
#include "tools/zuk_run/host_replies.h"

namespace zuk::zuk_run {
namespace {

// A switch value as zuk reads it: 0 (not given) when absent.
double switch_value(const std::optional<std::string>& text) {
  return text ? zuk_number(*text).value_or(0) : 0;
}

}  // namespace

RecordingSettings settle_settings(const Options& options, int rate_hz) {
  RecordingSettings r;
  r.rate_hz = rate_hz;
  Settings& s = r.zuk;
  s.sample_ms = zuk_number(sample_ms_reply(rate_hz)).value_or(0);
  s.start_ms = zuk_number(options.start_ms).value_or(0);
  r.scale = zuk_number(options.scale).value_or(0);
  s.amp_factor = to_double(std::sqrt(2.0L) * r.scale);
  s.window_ms = switch_value(options.window_ms);
  s.step_ms = switch_value(options.step_ms);
  s.low_khz = switch_value(options.low_khz);
  s.high_khz = switch_value(options.high_khz);

  // zuk's start-up, from its defaults on.
  if (s.window_ms == 0) s.window_ms = DEFAULT_WINDOW_MS;
  if (s.high_khz == 0) s.high_khz = to_double(0.5L / s.sample_ms);
  const Extended longest_window_ms = ext(FFT_SIZE) * s.sample_ms;
  if (longest_window_ms < s.window_ms) {
    r.window_prompted = true;
    s.window_ms = zuk_number(options.window_answer ? *options.window_answer
                                                   : longest_window_reply(s.sample_ms))
                      .value_or(0);
  }
  if (s.step_ms == 0) s.step_ms = to_double(ext(s.window_ms) / 2);
  if (longest_window_ms < s.window_ms) s.window_ms = to_double(longest_window_ms);

  // The window in samples as the run's framing rounds it; a step it
  // refuses is zuk's to report.
  FrameCursor cursor;
  static thread_local SampleBuffer buffer;
  try {
    init_framing(s, cursor, buffer);
  } catch (const RuntimeError&) {
  }
  r.window_samples = cursor.window_len;
  r.fft_size = FFT_SIZE;
  r.bin_count = BIN_COUNT;
  r.bins = bin_range(s, r.bin_count);
  r.preemphasis = 1;
  r.gate_db = LEVEL_GATE_DB;
  r.gate_dbfs = false;
  return r;
}

std::optional<Settings> settings_zuk_holds(const Options& options, int rate_hz) {
  const RecordingSettings r = settle_settings(options, rate_hz);
  const Settings& s = r.zuk;
  if (!(s.sample_ms > 0) || !std::isfinite(s.amp_factor) || !(s.window_ms > 0)) return std::nullopt;
  return s;
}

double bin_khz(const RecordingSettings& s, int bin) {
  return to_double(ext(bin) / (ext(s.fft_size) * s.zuk.sample_ms));
}

}  // namespace zuk::zuk_run
