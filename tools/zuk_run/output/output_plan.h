// Where a run's results go, and the inputs no output may overwrite.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "measure/measure_selection.h"

namespace zuk::zuk_run {

struct OutputPlan {
  std::optional<std::string> output;     // -o; none or "-": standard output
  std::optional<std::string> out_dir;    // one result file per recording
  std::optional<std::string> summary;    // CSV, one row per segment; "-": standard output
  std::optional<std::string> plot;       // PNG, SVG or PDF
  std::optional<std::string> calibrate;  // the calibration file written instead of results
  std::optional<std::string> cal;        // the calibration file subtracted, named in settings files
  bool csv = false;                      // results as CSV
  bool segments = false;                 // results are segments' frames
  bool keep_going = false;               // a result that cannot be written does not stop the run
  measure::MeasureSelection measures;    // beyond the moments: CSV columns after zuk's

  bool merge = false;                    // the results read are joined into -o (or standard output)

  // The inputs: the recordings (in order), the TextGrids read, the
  // segments file, the manifest, and with --merge the results joined (each
  // with its settings file). The --cal file and its context file are
  // inputs too.
  std::vector<std::string> recordings;
  std::vector<std::string> textgrids;
  std::optional<std::string> segments_file;
  std::optional<std::string> manifest;
  std::vector<std::string> results_read;
};

// The result file of `recording` in the output folder: DIR/NAME.txt, or
// DIR/NAME.csv with CSV, NAME being the file name without folder and
// extension.
std::string result_path(const std::optional<std::string>& out_dir, bool csv, const std::string& recording);

// The summary rows of `recording` in the output folder, which a segment
// run with --summary keeps beside its result for --merge to join:
// DIR/summary-rows/NAME.csv (the summary's header row and the recording's
// rows).
std::string summary_rows_path(const std::string& out_dir, const std::string& recording);

}  // namespace zuk::zuk_run
