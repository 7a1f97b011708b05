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
#include "measure/segments/segment_measuring.h"
#include "tools/zuk_run/segment_options.h"

namespace zuk::zuk_run {

// The header of the per-frame CSV in segment mode (no line end).
std::string segment_csv_header();

// Measures `recording` segment by segment; never throws. The outcome's
// `result` holds the per-frame output (zuk's lines, or CSV records without
// the header) and `segments` the report.
JobOutcome run_segment_job(const Options& options, const SegmentPlan& plan,
                           const std::string& zuk_path, const std::string& recording,
                           const std::string& folder);

}  // namespace zuk::zuk_run
