// zuk's two runs in this process for settled settings, at the transform
// they take: the one adapter between the measuring library and the core's
// runs (runs/). With the host's settings a run here gives zuk's own bytes.
// Runtime errors come out as the core's RuntimeError, as zuk would raise
// them; nothing here allocates once frames flow.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "measure/settled.h"
#include "runs/analysis_run.h"
#include "signal/sample_source.h"

namespace zuk::measure {

// What the analysis subtracts from every spectrum: nothing, the
// calibration file `file` (loaded as zuk loads it), or `powers` in memory
// (one per bin of the transform, bins 0 .. bin_count).
struct Calibration {
  std::string file;
  std::vector<float> powers;
  bool given() const { return !file.empty() || !powers.empty(); }
};

// A calibration file that does not open, in the words zuk-run and the
// Python module both say it with.
class CalibrationFileMissing : public std::runtime_error {
 public:
  explicit CalibrationFileMissing(const std::string& file)
      : std::runtime_error("cannot open the calibration file " + file + " (missing, unreadable or not a file)") {}
};

// The analysis run of `s` over `source`, every frame to `sink`, with the
// series label `label`. With a calibration, `flag_cal_negative` marks the
// frames it leaves no spectrum. CAL_FILE_NOT_FOUND when the calibration
// file does not open (nothing was read); std::invalid_argument when the
// powers in memory are not one per bin.
AnalysisEnd analyse(const RecordingSettings& s, const std::string& label, SampleSource& source,
                    AnalysisSink& sink, const Calibration& cal = {}, bool flag_cal_negative = false);

// The powers the analysis subtracts for `cal` at the transform of `s`: its
// powers, the file's lines as zuk loads them, or none (empty) without a
// calibration; nullopt when the file does not open.
std::optional<std::vector<float>> calibration_powers_of(const Calibration& cal, const RecordingSettings& s);

// The calibration run of `s` over `source`: the sums of the loud frames'
// bin powers (bin_count + 1 of them) and their count; with `file` not
// empty and a loud frame, the calibration file written as zuk writes it.
struct CalibrationTotals {
  std::vector<float> sums;
  std::int64_t loud_frames = 0;
};
CalibrationTotals calibrate(const RecordingSettings& s, SampleSource& source, const std::string& file = {});

// The calibration spectrum the analysis would load from a file of these
// totals: each bin's average as its line reads back.
std::vector<float> calibration_powers(const CalibrationTotals& totals);


}  // namespace zuk::measure
