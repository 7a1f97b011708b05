// Where the analysis run's frames go: zuk writes their lines to the result
// file (runs/result_file.h); a program calling the run in-process can take
// the values of every frame as well as its line.
#pragma once

#include <cstdint>
#include <string_view>

#include "spectrum/moments.h"

namespace zuk {

// One frame as the run reports it, in frame order.
struct AnalysisFrame {
  std::int64_t index = 0;         // frames handed over before this one
  std::int64_t first_sample = 0;  // stream position (from 0) of its first sample
  double time_ms = 0;             // its time on the step grid, as the line writes it
  bool loud = false;              // above LEVEL_GATE_DB: the moments were computed
  float level_db = 0;             // the frame level (a quiet frame's line shows zeros instead)
  FrameMoments moments;           // all 0 for a quiet frame
  std::string_view line;          // the result line, without its CR LF; valid during the call
  // Loud, with a calibration subtracted, and a power of the moments' bins
  // below 0 (or their sum 0 or less), when the run's choices ask for the
  // mark (spectrum/cal_negative.h); then also the share of the weight its
  // negative powers carry. Both before --cal-floor's flooring.
  bool cal_negative = false;
  float negative_share = 0;
  // Loud, and when the run's choices ask for it (frame_spectra): the
  // frame's power spectrum as the moments took it (after the calibration
  // and any flooring), bins 0..power_bins - 1; valid during the call.
  // Otherwise null.
  const float* power = nullptr;
  int power_bins = 0;
};

class AnalysisSink {
 public:
  // Before the stream starts (zuk creates the result file here).
  virtual void begin() {}
  virtual void frame(const AnalysisFrame& frame) = 0;
  // When the run's choices ask for it (frame_transforms): the transform of
  // loud frame `index` (AnalysisFrame::index): the run's
  // FftBufferOf<Log2>, Log2 the run's transform size, as soon as it is made
  // and before the frame itself is handed over; valid during the call.
  virtual void transformed(std::int64_t index, const void* buffer) {
    static_cast<void>(index);
    static_cast<void>(buffer);
  }
  // After the last frame, when the run ends without a runtime error.
  virtual void end() {}

 protected:
  ~AnalysisSink() = default;
};

}  // namespace zuk
