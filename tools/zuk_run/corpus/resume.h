// --resume: which results are complete and were made as this run would
// make them. A result file is written under a temporary name and renamed
// when complete (atomic_output.h), after its settings file
// (settings_json.h), so a result under its own name is whole and its
// settings file is there.
#pragma once

#include <optional>
#include <string>

#include "tools/zuk_run/corpus/manifest.h"
#include "tools/zuk_run/jobs/settings_json.h"
#include "tools/zuk_run/jobs/job_plan.h"

namespace zuk::zuk_run {

enum class ResultState {
  missing,   // no result file: to be measured
  complete,  // the result and the settings this run would write: kept
  stale,     // a result without its settings file, or made with other
             // settings (options, zuk-run version, calibration file): measured again
};

// The state of `job`'s result file `result_file`. Reads the header of the
// recording for its sampling rate; a recording that cannot be read gives
// `stale`, so that its job says why.
ResultState result_state(const AnalysisPlan& options, const RecordingJob& job, const std::string& result_file,
                         const std::optional<CalibrationUse>& calibration);

}  // namespace zuk::zuk_run
