#include "tools/zuk_run/corpus/resume.h"

#include <sys/stat.h>

#include <exception>

#include "tools/zuk_run/files/input_file.h"
#include "measure/formats/recording.h"
#include "tools/zuk_run/jobs/zuk_job.h"

namespace zuk::zuk_run {
namespace {

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

ResultState result_state(const AnalysisPlan& options, const RecordingJob& job, const std::string& result_file,
                         const std::optional<CalibrationUse>& calibration) {
  if (!is_regular_file(result_file)) return ResultState::missing;
  const std::string settings_file = settings_path(result_file);
  if (!is_regular_file(settings_file)) return ResultState::stale;
  try {
    const std::optional<std::string> label = zuk_label(job);
    if (!label) return ResultState::stale;
    const RecordingReader rec(job.path, options.channel);
    const MeasuredRecording measured{job.path, options.channel, *label, settle_for(options, rec.rate_hz())};
    const std::string expected = settings_text(result_file, options.csv, {measured}, calibration);
    return same_settings(read_input_file(settings_file, SETTINGS), expected) ? ResultState::complete
                                                                    : ResultState::stale;
  } catch (const std::exception&) {
    return ResultState::stale;
  }
}

}  // namespace zuk::zuk_run
