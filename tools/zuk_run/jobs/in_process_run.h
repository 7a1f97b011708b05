// A recording measured in zuk-run's own process through the core library's
// runs, with the settings zuk would hold and the choices beyond the host's
// (transform size, pre-emphasis coefficient, gate, floor): the result lines
// or the calibration file, byte for byte what zuk writes when the choices
// are the host's, and the frames whose calibrated spectrum is no longer one.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/zuk_run/jobs/job_plan.h"
#include "measure/formats/recording.h"
#include "tools/zuk_run/jobs/result_csv_file.h"

namespace zuk::zuk_run {

struct InProcessOutcome {
  std::int64_t frames = 0;
  std::int64_t loud_frames = 0;
  // With a calibration: the frames it marks, and every frame's negative
  // share (spectrum/cal_negative.h).
  CalMarks cal_marks;
  // With measures beyond the moments: every frame's values.
  FrameMeasureValues measures;
};

// A measurement that could not be made, in words (a runtime error of the
// core's, as zuk would report it; a calibration file that cannot be opened).
class MeasureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class InProcessOutput {
  RESULT_FILE,  // the analysis run's lines into `file`
  FLAGS_ONLY,   // the analysis run for its flags alone (zuk writes the lines)
  CALIBRATION,  // the calibration run's file `file`, when a frame is loud
};

// Measures the samples of `rec` (read to their end) with `s` and the label
// `label`; `cal_file` (empty: none) is subtracted by the analysis run, with
// --cal-floor when the settings say so. Throws MeasureError, and RecordingError
// when the recording fails to read part way.
InProcessOutcome run_in_process(const RecordingSettings& s, const std::string& label,
                                RecordingReader& rec, const std::string& cal_file, InProcessOutput output,
                                const std::string& file);

}  // namespace zuk::zuk_run
