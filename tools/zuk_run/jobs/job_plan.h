// What a job is given: the analysis of every recording of the run, settled
// from the command line once, and the recording it measures. Jobs know
// nothing of the command line.
#pragma once

#include <optional>
#include <string>

#include "measure/request.h"
#include "measure/settled.h"

namespace zuk::zuk_run {

using measure::RecordingSettings;
using measure::bin_khz;

struct AnalysisPlan {
  int channel = 1;  // counted from 1
  // The host's replies and zuk's switches as zuk is told them: the texts
  // as given (zuk reads them itself); none: not given.
  std::string start_ms = "0";
  std::string scale = "1";
  std::optional<std::string> window_answer;
  std::optional<std::string> window_ms;  // /W:
  std::optional<std::string> step_ms;    // /T:
  std::optional<std::string> low_khz;    // /I:
  std::optional<std::string> high_khz;   // /F:
  std::optional<std::string> calibrate;  // /C: the calibration file to write
  std::optional<std::string> cal;        // the calibration file to subtract
  bool force_cal = false;                // use `cal` even when its settings differ

  // Beyond the host's analysis (measure/request.h).
  std::optional<int> fft_size;
  double preemphasis = 1;
  std::optional<double> gate_dbfs;
  bool cal_floor = false;
  bool in_process = false;  // in-process also at the host's settings
  measure::MeasureSelection measures;  // beyond the moments
  int spectrum_tapers = 0;             // of points and averages; 0: the Hamming window

  bool csv = false;    // results as CSV records
  int timeout_s = 0;   // 0: by the recording's length
  bool verbose = false;
};

// One recording to measure.
struct RecordingJob {
  std::string path;
  std::optional<std::string> label;  // none: the file name without folder and extension
  std::string textgrid;              // its TextGrid, when segments come from TextGrids
};

// The request of `plan` for a recording at `rate_hz` (positive): every text
// as zuk reads it, one zuk would read as 0 left as 0.
measure::AnalysisRequest request_for(const AnalysisPlan& plan, int rate_hz);

// settle(request_for(plan, rate_hz)).
RecordingSettings settle_for(const AnalysisPlan& plan, int rate_hz);

// The series label zuk-run gives a recording by default: its file name
// without folder and extension.
std::string default_label(const std::string& recording);

}  // namespace zuk::zuk_run
