// The analysis run's frames as numpy records: one FrameRecord per frame,
// the layout of the structured dtype zuk.Frames carries.
#pragma once

#include <pybind11/numpy.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace zuk::python {

struct FrameRecord {
  double time_ms;             // nominal_ms: the grid time zuk writes
  std::int64_t first_sample;  // index of the frame's first sample, from 0
  double centre_s;            // the middle of the frame's samples, in s
  bool loud;                  // level above the gate
  float level_db;             // the frame level, quiet frames' too
  // The moments as zuk stores them; NaN for a quiet frame.
  float khz_centroid, khz_sd, khz_skewness, khz_kurtosis;
  float bark_centroid, bark_sd, bark_skewness, bark_kurtosis;
};

// One frame of a segment: the segment's index, the frame's position in it
// (its number, or the point's proportion), and the frame as analyse()
// gives it, with the time zuk-run shows for it.
struct SegmentFrameRecord {
  std::int64_t segment;
  double position;
  FrameRecord frame;
};

// Registers the dtypes with pybind11 (once, at import).
void register_frame_dtype();
pybind11::dtype frame_dtype();
pybind11::dtype segment_frame_dtype();

// zuk's result lines for `records` (contiguous FrameRecords) with the
// series label `label`, written by zuk's own number writer.
std::string format_lines(const FrameRecord* records, std::size_t count, std::string_view label);

}  // namespace zuk::python
