/*
 * Puts into words the conflicts between a run's frequency limits and a recording's sampling rate.
 * check_frequency_limits judges one recording from its settled settings; frequency_limit_errors
 * settles the plan anew for each recording's rate and collects the errors. The limits are quoted
 * as the command line gave them, while the cap and the empty range are judged on the settled
 * numbers.
 */
#include "tools/zuk_run/jobs/frequency_limits.h"

#include "core/precision.h"
#include "runs/bin_range.h"
#include "measure/formats/host_replies.h"
#include "measure/formats/message_number.h"
#include "measure/formats/recording.h"

namespace zuk::zuk_run {

LimitCheck check_frequency_limits(const AnalysisPlan& options, const RecordingSettings& s) {
  LimitCheck check;
  // One over a spacing in milliseconds is in kHz: 0.0625 ms gives 0.5 / 0.0625 = 8 kHz.
  const double nyquist_khz = to_double(0.5L / s.zuk.sample_ms);
  const std::string rate = std::to_string(s.rate_hz) + " Hz";
  const std::string half_rate = "half the sampling rate (" + message_number(nyquist_khz) + " kHz at " + rate + ")";
  const bool high_capped = s.zuk.high_khz > nyquist_khz;
  if (high_capped) {
    check.note = "--high " + *options.high_khz + " kHz is above " + half_rate +
                 ": the moments stop there, at bin " + std::to_string(s.bins.hi_bin) + " (" +
                 message_number(bin_khz(s, s.bins.hi_bin)) + " kHz)";
  }

  const std::string low = "--low " + options.low_khz.value_or("0") + " kHz";
  std::string high;
  // A --high that reads as 0, or not as a number, counts as not given, so the sentence names half
  // the rate instead of quoting it.
  if (!options.high_khz || zuk_number(*options.high_khz).value_or(0) == 0) {  // zuk's default
    high = "the upper limit, " + half_rate;
  } else if (high_capped) {
    high = "--high " + *options.high_khz + " kHz, capped at " + half_rate;
  } else {
    high = "--high " + *options.high_khz + " kHz (the sampling rate is " + rate + ")";
  }
  const EmptyBins empty = empty_bins(s.zuk, s.bins);
  if (empty == EmptyBins::LOW_NOT_BELOW_HIGH) {
    check.error = low + " is not below " + high + ": no bin is left for the moments";
  } else if (empty == EmptyBins::BINS_CROSS) {
    check.error = low + " and " + high + " round to bins " + std::to_string(s.bins.lo_bin) +
                  " and " + std::to_string(s.bins.hi_bin) + " of the " +
                  std::to_string(s.fft_size) + "-point spectrum: no bin is left for the moments";
  }
  return check;
}

std::vector<std::string> frequency_limit_errors(const AnalysisPlan& options,
                                                const std::vector<std::string>& recordings) {
  std::vector<std::string> errors;
  if (options.calibrate) return errors;
  for (const std::string& recording : recordings) {
    int rate_hz = 0;
    try {
      rate_hz = RecordingReader(recording, options.channel).rate_hz();
    } catch (const RecordingError&) {
      continue;
    }
    // The same limits can pass at one rate and fail at another: a --low of 9 kHz lies below half
    // of 44100 Hz but above half of 16000 Hz. The note about a capped --high is dropped here.
    if (auto error = check_frequency_limits(options, settle_for(options, rate_hz)).error) {
      errors.push_back(recording + ": " + *error);
    }
  }
  return errors;
}

}  // namespace zuk::zuk_run
