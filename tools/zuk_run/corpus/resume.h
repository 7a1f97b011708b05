// --resume and --merge: which results are complete and were made as this
// run would make them. A result and its settings file (settings_json.h) are
// one unit: the settings file names the result's digest, and the two are
// placed one right after the other (under the folder's lock, folder_lock.h),
// so a result is complete only when its settings file is this run's and
// names its very bytes.
#pragma once

#include <optional>
#include <string>

#include "tools/zuk_run/corpus/manifest.h"
#include "tools/zuk_run/files/folder_lock.h"
#include "tools/zuk_run/jobs/settings_json.h"
#include "tools/zuk_run/jobs/job_plan.h"

namespace zuk::zuk_run {

enum class ResultState {
  missing,   // no result file: to be measured
  complete,  // the result and the settings this run would write, naming it: kept
  stale,     // a result without its settings file, not the one its settings
             // file names (cut short, changed, or placed by a run killed
             // between the two renames), or made with other settings
             // (options, zuk-run version, calibration file): measured again
};

struct ResultCheck {
  ResultState state = ResultState::missing;
  // What is wrong, a phrase after the result's name: "has no settings file
  // ...", "is not the file its settings file names ...".
  std::string why;
  // When complete: how its recording was measured, for a merged file's
  // settings.
  std::optional<MeasuredRecording> measured;
};

// The state of `job`'s result file `result_file`, read under `lock`'s
// shared hold when there is one. Reads the header of the recording for its
// sampling rate; a recording that cannot be read gives `stale`, so that its
// job says why.
ResultCheck check_result(const AnalysisPlan& options, const RecordingJob& job, const std::string& result_file,
                         const std::optional<CalibrationUse>& calibration, FolderLock* lock);

}  // namespace zuk::zuk_run
