/*
 * Copies the parsed options into the plan handed to the jobs, and settles a recording's settings
 * from that same plan.
 */
#include "tools/zuk_run/cli/analysis_options.h"

namespace zuk::zuk_run {

// The copy is by hand: an option field added without a line here leaves the plan's own default in
// force, silently.
AnalysisPlan analysis_plan_of(const Options& o) {
  AnalysisPlan p;
  p.channel = o.channel;
  p.start_ms = o.start_ms;
  p.scale = o.scale;
  p.window_answer = o.window_answer;
  p.window_ms = o.window_ms;
  p.step_ms = o.step_ms;
  p.low_khz = o.low_khz;
  p.high_khz = o.high_khz;
  p.calibrate = o.calibrate;
  p.cal = o.cal;
  p.force_cal = o.force_cal;
  p.fft_size = o.fft_size;
  p.preemphasis = o.preemphasis;
  p.gate_dbfs = o.gate_dbfs;
  p.cal_floor = o.cal_floor;
  p.in_process = o.in_process;
  p.measures = o.measures;
  p.spectrum_tapers = o.spectrum_tapers;
  p.csv = o.csv;
  p.timeout_s = o.timeout_s;
  p.verbose = o.verbose;
  return p;
}

RecordingSettings settle_settings(const Options& options, int rate_hz) {
  return settle_for(analysis_plan_of(options), rate_hz);
}

}  // namespace zuk::zuk_run
