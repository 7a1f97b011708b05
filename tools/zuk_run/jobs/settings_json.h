// NAME.settings.json beside a result file NAME.txt or NAME.csv: everything a
// result was made with, so that a file found a year later can be made
// again: per recording the sampling rate, the window in samples and ms, the
// step, the FFT size, the pre-emphasis, the gate, the scale, the bins of the
// moments and their kHz, and the calibration file with its SHA-256 digest;
// and the version of zuk-run. Field names are in the README.
#pragma once

#include <optional>
#include <string>
#include <vector>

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

// The bytes of the settings file of `result_file`.
std::string settings_text(const std::string& result_file, bool csv,
                          const std::vector<MeasuredRecording>& recordings,
                          const std::optional<CalibrationUse>& calibration);

// True when the settings files `stored` and `expected` say the same, the
// folder of each recording aside: a corpus reached by another path (another
// working folder, a manifest named otherwise) is the same corpus. False
// when `stored` is not such a file.
bool same_settings(const std::string& stored, const std::string& expected);

// Writes the settings file of `result_file`; throws std::system_error when
// it cannot.
void write_settings_file(const std::string& result_file, bool csv,
                         const std::vector<MeasuredRecording>& recordings,
                         const std::optional<CalibrationUse>& calibration);

}  // namespace zuk::zuk_run
