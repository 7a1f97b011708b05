// zuk's two runs in this process, over samples from a numpy array: the
// analysis run into FrameRecords, the calibration run into its sums.
// Neither touches a Python object, so both run with the GIL released.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/sizes.h"
#include "python/src/frame_records.h"
#include "python/src/sample_array.h"

namespace zuk::python {

// What to subtract from every spectrum: nothing, 513 powers, or the
// calibration file of a path (loaded as zuk loads it).
struct CalibrationSource {
  std::optional<std::vector<float>> powers;  // BIN_TABLE_SIZE values
  std::optional<std::string> path;
};

struct AnalysisResult {
  std::vector<FrameRecord> frames;
  bool cal_file_not_found = false;  // nothing was measured
};

// The window in samples the run takes with settings `s`; raises what the
// run would raise first for them.
int window_len(const Settings& s);

// The middle of a frame's samples: start_ms + (first + (n - 1) / 2)
// sampling periods, rounded once, in s; `first` counted from 0.
double frame_centre_s(const Settings& s, int window_len, std::int64_t first);

// The analysis run with settings `s` (as zuk_run_settings makes them).
// Runtime errors are thrown as zuk's RuntimeError.
AnalysisResult analyse_samples(const Settings& s, const SampleArray& samples, const CalibrationSource& cal);

struct CalibrationResult {
  float powers[BIN_TABLE_SIZE] = {};  // each average as an analysis run reads it from the file
  std::int64_t loud_frames = 0;
};

// The calibration run; with a path, the calibration file is written as zuk
// writes it when at least one frame was loud.
CalibrationResult calibrate_samples(const Settings& s, const SampleArray& samples,
                                    const std::optional<std::string>& path);

}  // namespace zuk::python
