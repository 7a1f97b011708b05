// One recording measured segment by segment. The segments come from the
// plan's source; the recording is measured once, with its settings settled
// once (transform, pre-emphasis, gate, calibration and floor included):
//   frames   the whole recording's run (zuk, or in-process beyond the
//            host's settings), and each segment takes the lines of the
//            frames whose window lies in it (or in its portion);
//   points,  one run in-process over a stream of excerpts, one per window,
//   average  laid out so that the frame grid puts a frame exactly on each
//            (measure/segments/excerpt_layout.h); the average's spectrum
//            summed by zuk's own calibration run over each segment's
//            excerpts.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/zuk_run/jobs/zuk_job.h"
#include "measure/segments/segment_measuring.h"
#include "measure/segments/segment_plan.h"

namespace zuk::zuk_run {

// The header of the per-frame CSV in segment mode (no line end).
std::string segment_csv_header();

// Measures `job`'s recording segment by segment; never throws. With
// `plot`, the whole recording's frames are kept for the figure. The
// outcome's `result_file` holds the per-frame output (lines, or CSV records
// without the header) and `segments` the report. Points, averages and
// frames measured in-process take up to `threads` threads at once.
JobOutcome run_segment_job(const AnalysisPlan& options, const SegmentPlan& plan, bool plot, const RecordingJob& job,
                           const std::string& zuk_path, const std::string& folder, unsigned threads = 1);

}  // namespace zuk::zuk_run
