/*
 * Turns the texts of an analysis plan into the numbers zuk would read from them, and settles them
 * for one sampling rate.
 */
#include "tools/zuk_run/jobs/job_plan.h"

#include <filesystem>

#include "measure/formats/host_replies.h"

namespace zuk::zuk_run {
namespace {

// A switch value as zuk reads it: 0 when it does not read as a number.
std::optional<double> switch_value(const std::optional<std::string>& text) {
  // A switch not given stays apart from one that reads as 0, so that settling can tell them apart.
  if (!text) return std::nullopt;
  return zuk_number(*text).value_or(0);
}

}  // namespace

measure::AnalysisRequest request_for(const AnalysisPlan& plan, int rate_hz) {
  measure::AnalysisRequest rq;
  rq.rate_hz = rate_hz;
  // The spacing goes through the reply's text instead of a plain division, so that it is the
  // number zuk would read, with any rounding in that text.
  rq.sample_ms = zuk_number(sample_ms_reply(rate_hz)).value_or(0);
  rq.start_ms = zuk_number(plan.start_ms).value_or(0);
  rq.scale = zuk_number(plan.scale).value_or(0);
  rq.window_ms = switch_value(plan.window_ms);
  rq.step_ms = switch_value(plan.step_ms);
  rq.low_khz = switch_value(plan.low_khz);
  rq.high_khz = switch_value(plan.high_khz);
  rq.window_answer = switch_value(plan.window_answer);
  rq.fft_size = plan.fft_size;
  rq.preemphasis = plan.preemphasis;
  rq.gate_dbfs = plan.gate_dbfs;
  rq.cal_floor = plan.cal_floor;
  rq.measures = plan.measures;
  rq.spectrum_tapers = plan.spectrum_tapers;
  return rq;
}

RecordingSettings settle_for(const AnalysisPlan& plan, int rate_hz) {
  return measure::settle(request_for(plan, rate_hz));
}

std::string default_label(const std::string& recording) {
  // Only the last extension goes: "a/b.take1.wav" gives "b.take1".
  return std::filesystem::path(recording).stem().string();
}

}  // namespace zuk::zuk_run
