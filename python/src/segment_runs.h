// zuk-run's segment measures over samples from a numpy array: the same
// measuring code as zuk-run's (tools/zuk_run/segment_measuring.h), given
// the lines of zuk's runs made in this process instead of zuk's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "python/src/frame_records.h"
#include "python/src/in_process_runs.h"
#include "python/src/sample_array.h"
#include "python/src/zuk_run_settings.h"
#include "tools/zuk_run/segment_plan.h"
#include "tools/zuk_run/segment_source.h"

namespace zuk::python {

struct SegmentRequest {
  RunOptions run;  // the recording's settings, as for analyse()
  const SampleArray* samples = nullptr;
  CalibrationSource cal;
  zuk_run::SegmentPlan plan;
  zuk_run::SegmentList list;
  std::string recording;  // the summary's first cell
};

struct SegmentResult {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;  // cells as zuk-run writes them
  std::string csv;                             // the summary file zuk-run writes
  std::vector<SegmentFrameRecord> frames;
  std::vector<std::string> frame_labels;  // each frame's segment label
  std::vector<std::string> messages;      // segments clipped or outside the recording
  bool cal_file_not_found = false;        // nothing was measured
};

// Measures the request's segments. Runtime errors are thrown as zuk's
// RuntimeError; a fault of the measure as std::runtime_error.
SegmentResult measure_segments(const SegmentRequest& request);

// The segments of a TextGrid's tier, or of (start, end, label) rows
// (index from 1), filtered as zuk-run filters them. SegmentError or
// TextGridError with zuk-run's words.
zuk_run::SegmentList textgrid_list(const std::string& path, const zuk_run::SegmentFilter& filter);
zuk_run::SegmentList row_list(const std::vector<zuk_run::Segment>& rows, const zuk_run::SegmentFilter& filter);

}  // namespace zuk::python
