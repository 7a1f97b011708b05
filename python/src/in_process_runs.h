// zuk's two runs in this process, over samples from a numpy array, through
// the measuring library at the settled transform and choices: the analysis
// run into FrameRecords, the calibration run into its powers. Neither
// touches a Python object, so both run with the GIL released; both take it
// now and then to let Python handle a signal, and end with the exception
// its handler raises (a KeyboardInterrupt, pybind11::error_already_set).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure/in_process_run.h"
#include "python/src/analysis_settings.h"
#include "python/src/frame_records.h"
#include "python/src/sample_array.h"

namespace zuk::python {

// The values a record gets beyond FrameRecord's: the measures beyond the
// moments (their CSV columns' names), then, with a calibration,
// negative_share; one row of `values` per frame, NaN for a quiet frame.
struct ExtraFields {
  std::vector<std::string> names;
  std::vector<float> values;
};

// The names of the extra fields of a run with settings `s`.
std::vector<std::string> extra_field_names(const RecordingSettings& s, bool calibrated);

struct AnalysisResult {
  std::vector<FrameRecord> frames;
  ExtraFields extra;
  bool cal_file_not_found = false;  // nothing was measured
};

// The time in s of the centre of the frame whose first sample is
// `first_sample` (from 0), as zuk-run gives it (zuk_run::centre_ms).
double centre_s(const RecordingSettings& s, std::int64_t first_sample);

// A record of one frame as the run reports it, its moments NaN when quiet.
FrameRecord record_of(const RecordingSettings& s, double time_ms, std::int64_t first_sample, bool loud,
                      float level_db, const FrameMoments& moments);

// The analysis run with settings `s`, subtracting `cal` (its powers, when
// given, one per bin of the settled transform). Runtime errors are thrown
// as zuk's RuntimeError.
AnalysisResult analyse_samples(const RecordingSettings& s, const SampleArray& samples,
                               const measure::Calibration& cal);

struct CalibrationResult {
  // bin_count + 1 powers, each the average as an analysis run reads it
  // from the file; none when no frame was loud.
  std::vector<float> powers;
  std::int64_t loud_frames = 0;
};

// The calibration run; with `path` not empty, the calibration file is
// written as zuk writes it when at least one frame was loud.
CalibrationResult calibrate_samples(const RecordingSettings& s, const SampleArray& samples, const std::string& path);

}  // namespace zuk::python
