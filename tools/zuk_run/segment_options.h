// The segment options of zuk-run's command line, checked and put in the
// form the segment measures use.
#pragma once

#include <string>
#include <vector>

#include "tools/zuk_run/segment_source.h"
#include "tools/zuk_run/zuk_run_options.h"

namespace zuk::zuk_run {

enum class Measure { FRAMES, POINTS, AVERAGE };

struct SegmentPlan {
  Measure measure = Measure::FRAMES;
  double portion_from = 0;  // proportions of each segment
  double portion_to = 1;
  std::vector<double> at;     // for POINTS
  std::vector<std::string> at_texts;  // as given, for column names
  int windows = 6;            // for AVERAGE
  SegmentFilter filter;
  std::vector<CsvSegment> csv_rows;  // --segments
  std::vector<Segment> ranges;       // --range
};

// The TextGrid of a recording under --textgrid: the file given; with
// "auto", the one its manifest line names, else NAME.TextGrid beside it.
std::string textgrid_of(const Options& o, const std::string& recording);

// True when segments are measured (a segment source, --summary or --plot).
bool segment_mode(const Options& o);

// Throws UsageError for segment options that cannot go together or whose
// values are not what they must be. Reads no file.
void check_segment_options(const Options& o);

// The plan for the whole run: reads the --segments file and compiles
// --match. Throws SegmentError for a bad file or regex.
SegmentPlan make_segment_plan(const Options& o);

}  // namespace zuk::zuk_run
