// The segment options of zuk-run's command line put in the form the
// segment measures use.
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

// --portion A:B, proportions with 0 <= A < B <= 1; UsageError otherwise.
void parse_portion(const std::string& text, double& from, double& to);

// --at P,Q,...: distinct proportions from 0 to 1, and their texts as given.
void parse_at(const std::string& text, std::vector<double>& at, std::vector<std::string>& texts);

// --measure frames, points or average.
Measure measure_of(const std::string& text);

// The plan for the whole run: reads the --segments file and compiles
// --match. Throws SegmentError for a bad file or regex.
SegmentPlan make_segment_plan(const Options& o);

}  // namespace zuk::zuk_run
