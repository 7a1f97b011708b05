// --low and --high against a recording's sampling rate. zuk itself caps an
// upper limit beyond half the sampling rate without a word, and a lower
// limit at or above the upper one gives it an empty bin range: every loud
// frame then reads as moments of 0.000, which look like measurements.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/zuk_run/jobs/job_plan.h"

namespace zuk::zuk_run {

struct LimitCheck {
  // The limits leave the moments no bin: a command-line error. It names
  // --low, --high (or half the sampling rate) and the rate.
  std::optional<std::string> error;
  // --high lies above half the sampling rate and is capped there.
  std::optional<std::string> note;
};

LimitCheck check_frequency_limits(const AnalysisPlan& options, const RecordingSettings& s);

// The errors of check_frequency_limits for every one of `recordings` (none
// for a calibration run, which takes no limits), each as "RECORDING:
// error". A recording that cannot be opened is left to its run.
std::vector<std::string> frequency_limit_errors(const AnalysisPlan& options,
                                                const std::vector<std::string>& recordings);

}  // namespace zuk::zuk_run
