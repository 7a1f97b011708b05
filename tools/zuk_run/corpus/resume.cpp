/*
 * Decides whether a stored result can stand in for measuring its recording again. The checks go
 * from presence to content: both files exist, the settings name the digest of the result, and the
 * settings equal those this run would write. For the last one the settings text is built anew from
 * the options and the recording's own sampling rate.
 */
#include "tools/zuk_run/corpus/resume.h"

#include <sys/stat.h>

#include <exception>

#include "measure/formats/recording.h"
#include "tools/zuk_run/files/file_digest.h"
#include "tools/zuk_run/files/input_file.h"
#include "tools/zuk_run/jobs/zuk_job.h"

namespace zuk::zuk_run {
namespace {

// Follows symbolic links; a path that stat cannot reach counts as no regular file.
bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

ResultCheck stale(std::string why) { return {ResultState::stale, std::move(why), std::nullopt}; }

}  // namespace

ResultCheck check_result(const AnalysisPlan& options, const RecordingJob& job, const std::string& result_file,
                         const std::optional<CalibrationUse>& calibration, FolderLock* lock) {
  std::optional<FolderLock::Held> held;
  // Held until the function returns, so the digest and the settings belong to the same pair.
  if (lock != nullptr) held.emplace(lock->hold_shared());  // no pair is placed while it is read
  if (!is_regular_file(result_file)) return {ResultState::missing, "is not there", std::nullopt};
  const std::string settings_file = settings_path(result_file);
  if (!is_regular_file(settings_file)) return stale("has no settings file " + settings_file);
  try {
    const std::optional<std::string> label = zuk_label(job);
    if (!label) return stale("cannot be checked: the label of " + job.path + " holds a line break");
    const std::string stored = read_input_file(settings_file, SETTINGS);
    const std::string digest = sha256_of_file(result_file);
    // Compared ahead of the settings, so that a changed result gets its own reason.
    if (named_result_sha256(stored) != digest) {
      return stale("is not the file its settings file " + settings_file +
                   " names (cut short or changed since, or placed without it)");
    }
    const RecordingReader rec(job.path, options.channel);
    // The settled options depend on the sampling rate, which is why the recording must be readable
    // even though nothing is measured.
    MeasuredRecording measured{job.path, options.channel, *label, settle_for(options, rec.rate_hz())};
    const std::string expected = settings_text(result_file, digest, options.csv, {measured}, calibration);
    if (!same_settings(stored, expected)) {
      return stale("was made with other settings (options, zuk-run version or calibration file) than this run's");
    }
    return {ResultState::complete, "", std::move(measured)};
  } catch (const std::exception& e) {
    // Whatever goes wrong in reading becomes a reason to measure again, so one unreadable file
    // does not end the check of the others.
    return stale(std::string("cannot be checked: ") + e.what());
  }
}

}  // namespace zuk::zuk_run
