// One recording measured segment by segment. The segments come from the
// plan's source; zuk measures the recording once:
//   frames   zuk runs on the whole recording, and each segment takes the
//            lines of the frames whose window lies in it (or in its portion);
//   points,  zuk runs once on a stream of excerpts, one per window, laid
//   average  out so that zuk's frame grid puts a frame exactly on each (see
//            excerpt_run.h); the average's spectrum is then summed by zuk's
//            own calibration run, in-process, over each segment's excerpts.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/zuk_run/zuk_job.h"
#include "tools/zuk_run/segment_options.h"

namespace zuk::zuk_run {

// One frame of the whole recording, for the plot.
struct PlotFrame {
  double time_s = 0;
  bool loud = false;
  double level_db = 0, khz_centroid = 0, khz_sd = 0, bark_centroid = 0;
};

struct PlotSegment {
  double start_s = 0, end_s = 0;
  std::string label;
  // The segment's kHz centroid and sd as the summary gives them; none when
  // nothing was loud.
  std::optional<double> khz_centroid, khz_sd;
};

struct SegmentReport {
  std::string recording;
  std::vector<std::vector<std::string>> summary_rows;  // cells, in summary_columns() order
  std::string failure;  // why the recording was not measured; then there are no rows
  bool nothing_matched = false;  // a warning was given; zuk-run ends with status 1
  std::vector<PlotFrame> frames;  // with --plot
  double duration_s = 0;
  std::vector<PlotSegment> segments;
};

// The summary's columns for the plan's measure.
std::vector<std::string> summary_columns(const SegmentPlan& plan);

// The header of the per-frame CSV in segment mode (no line end).
std::string segment_csv_header();

// Measures `recording` segment by segment; never throws. The outcome's
// `result` holds the per-frame output (zuk's lines, or CSV records without
// the header) and `segments` the report.
JobOutcome run_segment_job(const Options& options, const SegmentPlan& plan,
                           const std::string& zuk_path, const std::string& recording,
                           const std::string& folder);

}  // namespace zuk::zuk_run
