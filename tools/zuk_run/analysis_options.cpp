/*
 * Turns the command line's option texts into an analysis request and has the measuring library
 * settle it. Values pass through zuk_number, and a text it cannot read becomes 0 rather than an
 * error.
 */
#include "tools/zuk_run/analysis_options.h"

#include "measure/formats/host_replies.h"

namespace zuk::zuk_run {
namespace {

// A switch value as zuk reads it: 0 when it does not read as a number.
std::optional<double> switch_value(const std::optional<std::string>& text) {
  // A switch that was not given stays empty, which keeps it distinct from one given as 0.
  if (!text) return std::nullopt;
  return zuk_number(*text).value_or(0);
}

}  // namespace

measure::AnalysisRequest request_of(const Options& options, int rate_hz) {
  measure::AnalysisRequest rq;
  rq.rate_hz = rate_hz;
  // The number is read back from the reply text, so it carries that text's rounding.
  rq.sample_ms = zuk_number(sample_ms_reply(rate_hz)).value_or(0);
  rq.start_ms = zuk_number(options.start_ms).value_or(0);
  rq.scale = zuk_number(options.scale).value_or(0);
  rq.window_ms = switch_value(options.window_ms);
  rq.step_ms = switch_value(options.step_ms);
  rq.low_khz = switch_value(options.low_khz);
  rq.high_khz = switch_value(options.high_khz);
  rq.window_answer = switch_value(options.window_answer);
  rq.fft_size = options.fft_size;
  rq.preemphasis = options.preemphasis;
  rq.gate_dbfs = options.gate_dbfs;
  rq.cal_floor = options.cal_floor;
  return rq;
}

RecordingSettings settle_settings(const Options& options, int rate_hz) {
  return measure::settle(request_of(options, rate_hz));
}

}  // namespace zuk::zuk_run
