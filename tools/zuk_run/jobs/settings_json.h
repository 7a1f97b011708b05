// NAME.settings.json beside a result file NAME.txt or NAME.csv: everything a
// result was made with, so that a file found a year later can be made
// again: per recording the sampling rate, the window in samples and ms, the
// step, the FFT size, the pre-emphasis, the gate, the scale, the bins of the
// moments and their kHz, and the calibration file with its SHA-256 digest;
// the version of zuk-run; and the SHA-256 digest of the result file itself,
// which makes the two one unit: a settings file beside another result (the
// run was killed between the two renames, or the result was cut or changed
// since) does not describe it. Field names are in docs/reference/outputs.md.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/zuk_run/files/atomic_output.h"
#include "tools/zuk_run/files/folder_lock.h"
#include "tools/zuk_run/jobs/job_plan.h"

namespace zuk::zuk_run {

// One measured recording of a result file.
struct MeasuredRecording {
  std::string recording;  // as given on the command line
  int channel = 1;
  std::string label;
  RecordingSettings settings;
};

struct CalibrationUse {
  std::string file;                   // as given with --cal
  std::optional<std::string> sha256;  // none when it could not be read
};

// The calibration file subtracted, with its digest (none when it cannot be
// opened: zuk reports that). Throws InputFileError (input_file.h) for one
// that is no regular file or larger than any calibration file.
CalibrationUse calibration_use(const std::string& cal_file);

// The settings file of a result file: "out/take1.csv" -> "out/take1.settings.json".
std::string settings_path(const std::string& result_file);

// The bytes of the settings file of `result_file`, whose bytes have the
// digest `result_sha256`.
std::string settings_text(const std::string& result_file, const std::string& result_sha256, bool csv,
                          const std::vector<MeasuredRecording>& recordings,
                          const std::optional<CalibrationUse>& calibration);

// Writes beside `result`, written but not yet placed, its settings file
// naming its digest, and flushes both to disk (the costly part of placing
// a pair, which needs no lock): what is left is place_pair. None without
// `recordings`, or for a path that is no regular file (written directly).
// Throws std::system_error.
std::unique_ptr<AtomicOutput> complete_with_settings(AtomicOutput& result, bool csv,
                                                     const std::vector<MeasuredRecording>& recordings,
                                                     const std::optional<CalibrationUse>& calibration);

// Places `result` and right after it `settings` (none: the result alone),
// both complete: under `lock`'s exclusive hold when there is one (a shared
// --out-dir; `say` hears of a wait for it), and under hold_breaks(), where
// `placed` is then called, so that a break finds both placed or neither.
// Throws std::system_error.
void place_pair(AtomicOutput& result, AtomicOutput* settings, FolderLock* lock,
                const std::function<void(const std::string&)>& say, const std::function<void()>& placed = {});

// Both of the above: a settings file that cannot be written leaves the
// result unplaced.
void place_with_settings(AtomicOutput& result, bool csv, const std::vector<MeasuredRecording>& recordings,
                         const std::optional<CalibrationUse>& calibration, FolderLock* lock,
                         const std::function<void(const std::string&)>& say,
                         const std::function<void()>& placed = {});

// The result digest a settings file names; none when it names none or is
// no settings file.
std::optional<std::string> named_result_sha256(const std::string& stored);

// True when the settings files `stored` and `expected` say the same, the
// folder of each recording aside: a corpus reached by another path (another
// working folder, a manifest named otherwise) is the same corpus. False
// when `stored` is not such a file.
bool same_settings(const std::string& stored, const std::string& expected);



}  // namespace zuk::zuk_run
