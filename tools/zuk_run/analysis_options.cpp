/*
 * Turns command-line options and a recording's sample rate into the numbers an analysis runs with,
 * following zuk's start-up order. The settling function does all the work: it parses texts, fills
 * in defaults, picks the transform length and then fits the window to it. A second entry point
 * reruns it with the transform fixed at zuk's own length, and the remaining helpers read the
 * settled result.
 */
#include "tools/zuk_run/analysis_options.h"

#include "core/number_text.h"
#include "core/precision.h"
#include "core/sizes.h"
#include "signal/frame_level.h"
#include "tools/zuk_run/host_replies.h"

namespace zuk::zuk_run {
namespace {

// A switch value as zuk reads it: 0 (not given) when absent.
double switch_value(const std::optional<std::string>& text) {
  // Text that does not parse also gives 0, so it falls back to the default like an absent switch.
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

  // zuk's start-up, from its defaults on, with the transform's length in
  // place of 1024 points.
  if (s.window_ms == 0) s.window_ms = DEFAULT_WINDOW_MS;
  // Half the sample rate: 0.125 ms gives 4 kHz.
  if (s.high_khz == 0) s.high_khz = to_double(0.5L / s.sample_ms);
  r.fft_size = options.fft_size.value_or(FFT_SIZE);
  if (!options.fft_size && options.window_ms) {
    const Extended asked_samples = round_half_even(ext(s.window_ms) / s.sample_ms);
    while (r.fft_size < FFT_SIZE_MAX && asked_samples > r.fft_size) r.fft_size *= 2;
    r.fft_enlarged = r.fft_size != FFT_SIZE;
  }
  const Extended longest_window_ms = ext(r.fft_size) * s.sample_ms;  // exact: a power of two
  if (longest_window_ms < s.window_ms) {
    r.window_prompted = true;
    // With 1024 points at 0.125 ms the limit is 128 ms, which is also the reply when no answer was
    // given.
    s.window_ms = zuk_number(options.window_answer ? *options.window_answer
                                                   : exact_reply(to_double(longest_window_ms)))
                      .value_or(0);
  }
  // Must precede the cut below: an answer of 300 ms gives a 150 ms step, though the window then
  // shrinks to 128.
  if (s.step_ms == 0) s.step_ms = to_double(ext(s.window_ms) / 2);
  if (longest_window_ms < s.window_ms) s.window_ms = to_double(longest_window_ms);

  // The frame length as the framing rounds it.
  const Extended samples = round_half_even(ext(s.window_ms) / s.sample_ms);
  r.window_samples = static_cast<int>(samples > r.fft_size ? ext(r.fft_size) : samples);
  r.bin_count = r.fft_size / 2;
  r.bins = bin_range(s, r.bin_count);
  r.preemphasis = options.preemphasis;
  r.gate_dbfs = options.gate_dbfs.has_value();
  r.gate_db = options.gate_dbfs.value_or(LEVEL_GATE_DB);
  return r;
}

std::optional<Settings> settings_zuk_holds(const Options& options, int rate_hz) {
  // zuk's own analysis: its transform, whatever --window would choose.
  Options zuks = options;
  // An explicit length also turns off enlargement, so a long window takes the prompt path.
  zuks.fft_size = FFT_SIZE;
  const RecordingSettings r = settle_settings(zuks, rate_hz);
  const Settings& s = r.zuk;
  // The negated comparisons reject NaN as well.
  if (!(s.sample_ms > 0) || !std::isfinite(s.amp_factor) || !(s.window_ms > 0)) return std::nullopt;
  return s;
}

bool host_analysis(const Options& options, const RecordingSettings& s) {
  return s.fft_size == FFT_SIZE && s.preemphasis == 1 && s.gate_db == LEVEL_GATE_DB &&
         !options.cal_floor;
}

// For example, bin 128 of 1024 points at 0.125 ms is 1 kHz.
double bin_khz(const RecordingSettings& s, int bin) {
  return to_double(ext(bin) / (ext(s.fft_size) * s.zuk.sample_ms));
}

}  // namespace zuk::zuk_run
