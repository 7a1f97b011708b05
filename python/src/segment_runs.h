// zuk-run's segment measures over samples from a numpy array: the same
// measuring code as zuk-run's (measure/segments/segment_measuring.h) with the
// same settled settings, given the lines of the runs made in this process
// (the whole recording's, or zuk-run's own excerpt windows) instead of
// zuk's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure/formats/segment_source.h"
#include "measure/in_process_run.h"
#include "measure/segments/segment_plan.h"
#include "python/src/analysis_settings.h"
#include "python/src/frame_records.h"
#include "python/src/in_process_runs.h"
#include "python/src/sample_array.h"

namespace zuk::python {

struct SegmentRequest {
  const RecordingSettings* settings = nullptr;  // the recording's, as for analyse()
  const SampleArray* samples = nullptr;
  measure::Calibration cal;
  zuk_run::SegmentPlan plan;
  zuk_run::SegmentList list;
  std::string recording;  // the summary's first cell
};

struct SegmentResult {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;  // cells as zuk-run writes them
  std::string csv;                             // the summary file zuk-run writes
  std::vector<SegmentFrameRecord> frames;
  ExtraFields extra;  // of each frame, as analyse() gives them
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
