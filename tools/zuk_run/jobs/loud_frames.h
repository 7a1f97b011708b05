// The frames a calibration run averages, counted the way zuk's frame loop
// meets them, so zuk-run can say how many went into a calibration file
// (zuk itself does not tell). The stream is counted as it goes to zuk,
// block by block: what is kept is the samples of the frames still to come,
// never the whole recording.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "signal/framing.h"
#include "tools/zuk_run/jobs/job_plan.h"

namespace zuk::zuk_run {

class LoudFrameCounter {
 public:
  explicit LoudFrameCounter(const RecordingSettings& s);

  // The next bytes of the stream as zuk takes them: two a sample, least
  // significant first.
  void take(std::span<const std::uint8_t> bytes);

  // The frames so far whose level lies above the gate of the settings:
  // zuk's framing (window, pre-roll, grid) and zuk's frame level. 0 for
  // settings that zuk refuses before its first frame or while framing.
  std::int64_t loud() const { return refused_ ? 0 : loud_; }

 private:
  void count_whole_frames();

  const RecordingSettings& s_;
  FrameCursor cursor_;
  std::unique_ptr<SampleBuffer> frame_;  // the frame at index 2, its predecessor at 1
  float single_amp_ = 0;
  bool refused_ = false;
  std::int64_t loud_ = 0;
  std::int64_t taken_ = 0;          // samples of the stream so far
  std::vector<std::int16_t> kept_;  // the stream from sample kept_from_ on (0-based)
  std::int64_t kept_from_ = 0;
  int pending_byte_ = -1;           // the first byte of a sample split between two blocks
};

}  // namespace zuk::zuk_run
