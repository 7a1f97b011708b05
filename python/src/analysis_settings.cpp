#include "python/src/analysis_settings.h"

#include <cmath>
#include <limits>

#include "core/precision.h"
#include "core/settings_rules.h"
#include "measure/formats/message_number.h"
#include "runs/bin_range.h"

namespace zuk::python {

RecordingSettings settled_settings(const AnalysisValues& v) {
  // settle() holds an amplitude factor beyond the doubles as zuk would
  // hold it; zuk raises it first, before its defaults (which settle()
  // applies, raising what they raise).
  amp_factor_of_scale(v.scale);

  measure::AnalysisRequest rq;
  // The rate only names the recording's rate in the settings; a rate that
  // is no whole number of Hz has none.
  const bool whole = v.rate == std::floor(v.rate) && v.rate <= std::numeric_limits<int>::max();
  rq.rate_hz = whole ? static_cast<int>(v.rate) : 0;
  rq.sample_ms = v.sample_ms;
  rq.start_ms = v.start_ms;
  rq.scale = v.scale;
  rq.window_ms = v.window_ms;
  rq.step_ms = v.step_ms;
  rq.low_khz = v.low_khz;
  rq.high_khz = v.high_khz;
  rq.fft_size = v.fft_size;
  rq.preemphasis = v.preemphasis;
  rq.gate_dbfs = v.gate_dbfs;
  rq.cal_floor = v.cal_floor;
  rq.measures = v.measures;
  rq.spectrum_tapers = v.spectrum_tapers;
  return measure::settle(rq);
}

std::optional<std::string> empty_bin_range(const RecordingSettings& r) {
  const Settings& s = r.zuk;
  const double nyquist_khz = to_double(0.5L / s.sample_ms);
  const EmptyBins empty = empty_bins(s, r.bins);
  if (empty == EmptyBins::NONE) return std::nullopt;
  using zuk_run::message_number;
  const std::string limits = "low_khz " + message_number(s.low_khz) + " and high_khz " + message_number(s.high_khz) +
                             " (half the sampling rate is " + message_number(nyquist_khz) + " kHz)";
  if (empty == EmptyBins::LOW_NOT_BELOW_HIGH) {
    return limits + ": low_khz is not below the upper limit, so no bin is left for the moments";
  }
  return limits + " round to bins " + std::to_string(r.bins.lo_bin) + " and " + std::to_string(r.bins.hi_bin) +
         " of the " + std::to_string(r.fft_size) + "-point spectrum: no bin is left for the moments";
}

}  // namespace zuk::python
