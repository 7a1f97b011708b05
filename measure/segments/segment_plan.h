// What is measured in each segment and how: the measure, the portion, the
// points, the count of windows, the label filter and the segments given
// directly (rows of a CSV file, ranges).
#pragma once

#include <string>
#include <vector>

#include <optional>

#include "measure/formats/segment_source.h"
#include "measure/measure_selection.h"

namespace zuk::zuk_run {

enum class Measure { FRAMES, POINTS, AVERAGE };

// Where a recording's segments come from.
enum class SegmentSource { NONE, TEXTGRID, CSV, RANGES };

// The most windows an average takes: they are spread over the portion
// whatever its length, each measured.
inline constexpr int WINDOWS_MAX = 1000;

struct SegmentPlan {
  Measure measure = Measure::FRAMES;
  double portion_from = 0;  // proportions of each segment
  double portion_to = 1;
  std::vector<double> at;     // for POINTS
  std::vector<std::string> at_texts;  // as given, for column names
  int windows = 6;            // for AVERAGE
  SegmentFilter filter;
  SegmentSource source = SegmentSource::NONE;
  std::vector<CsvSegment> csv_rows;  // CSV: its rows
  std::string csv_file;              // CSV: the file's name, for messages
  bool one_recording = false;        // CSV: its recording column may be empty
  std::vector<Segment> ranges;       // RANGES
  // Measures beyond the moments: their summary columns follow zuk's values.
  measure::MeasureSelection measures;
  // With a calibration: the negative share's columns follow them.
  bool negative_share = false;
};

// --portion A:B, proportions with 0 <= A < B <= 1; SegmentError otherwise.
void parse_portion(const std::string& text, double& from, double& to);

// --at P,Q,...: distinct proportions from 0 to 1, and their texts as given;
// SegmentError otherwise.
void parse_at(const std::string& text, std::vector<double>& at, std::vector<std::string>& texts);

// --measure frames, points or average; SegmentError otherwise.
Measure measure_of(const std::string& text);

// The plan of `measure` over `portion` (A:B; none: the whole segment, or
// 0.1:0.9 for an average), at the proportions `at` (for points; none:
// 0.2,0.5,0.8), with `windows` windows (for an average). SegmentError for
// a portion or proportions that are not, or more windows than WINDOWS_MAX.
SegmentPlan plan_of(Measure measure, const std::optional<std::string>& portion, const std::optional<std::string>& at,
                    int windows, SegmentFilter filter);

}  // namespace zuk::zuk_run
