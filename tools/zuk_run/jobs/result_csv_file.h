// A file of zuk's result lines converted into CSV records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "measure/spectral_measures.h"

namespace zuk::zuk_run {

// The calibration's marks of a run's frames (spectrum/cal_negative.h).
struct CalMarks {
  std::vector<std::int64_t> marked;  // indices from 0 of the marked frames, increasing
  std::vector<float> shares;         // the negative share of every frame by index; NaN for a quiet one
};

// The measures beyond the moments of a run's frames: columns.size()
// values per frame, in frame order; NaN for a quiet frame's.
struct FrameMeasureValues {
  std::vector<measure::MeasureColumn> columns;
  std::vector<float> values;
};

// A result file converted line by line into CSV records, each ended by
// CR LF (no header), in the file `csv_path` (created or emptied), so that
// memory stays small however long the recording: 0 when every line was read, else the number of the first
// line that cannot be (a line of more than RESULT_LINE_MAX bytes is such a
// line). Throws std::system_error when a file cannot be read or written.
// With `marks` every record ends in the flag column and the negative
// share (4 decimals; empty for a quiet frame). With `measures` their cells
// follow zuk's columns (before the flag).
std::size_t result_file_to_csv(const std::string& lines_path, const std::string& csv_path,
                               const CalMarks* marks = nullptr, const FrameMeasureValues* measures = nullptr);

}  // namespace zuk::zuk_run
