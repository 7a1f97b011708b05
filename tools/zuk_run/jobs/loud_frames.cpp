/*
 * Counts the frames whose level lies above the gate in a stream that arrives in blocks of any
 * size. The constructor places the cursor on the first frame; take() joins bytes into samples and
 * lets count_whole_frames() measure each frame that is now complete and advance the cursor. A
 * RuntimeError from the framing sets refused_, and later blocks are then ignored.
 */
#include "tools/zuk_run/jobs/loud_frames.h"

#include <algorithm>
#include <cmath>

#include "core/runtime_error.h"
#include "signal/frame_level.h"

namespace zuk::zuk_run {

LoudFrameCounter::LoudFrameCounter(const RecordingSettings& s)
    : s_(s), frame_(std::make_unique<SampleBuffer>()), single_amp_(static_cast<float>(s.zuk.amp_factor)) {
  if (!std::isfinite(single_amp_)) {
    refused_ = true;
    return;
  }
  try {
    init_framing(s_.zuk, cursor_, *frame_);
    preroll(cursor_, s_.zuk);
  } catch (const RuntimeError&) {
    refused_ = true;
  }
}

void LoudFrameCounter::take(std::span<const std::uint8_t> bytes) {
  if (refused_) return;
  std::size_t at = 0;
  const auto keep = [&](std::int16_t sample) {
    // A frame reads from the sample before its first one on; what lies
    // before that for the next frame is never read.
    if (kept_.empty()) {
      if (taken_ < cursor_.first_index - 2) {
        ++taken_;
        return;
      }
      kept_from_ = taken_;
    }
    kept_.push_back(sample);
    ++taken_;
  };
  if (pending_byte_ >= 0 && !bytes.empty()) {
    keep(static_cast<std::int16_t>(pending_byte_ | (bytes[0] << 8)));
    pending_byte_ = -1;
    at = 1;
  }
  for (; at + 1 < bytes.size(); at += 2) keep(static_cast<std::int16_t>(bytes[at] | (bytes[at + 1] << 8)));
  if (at < bytes.size()) pending_byte_ = bytes[at];
  count_whole_frames();
}

void LoudFrameCounter::count_whole_frames() {
  const int n = cursor_.window_len;
  // first_index counts from 1: at 101 with a window of 100, the frame ends with the 200th sample,
  // and the copy starts at 0-based sample 99, its predecessor.
  while (!refused_ && cursor_.first_index + n - 1 <= taken_) {
    std::copy_n(kept_.begin() + (cursor_.first_index - 2 - kept_from_), n + 1, frame_->samples);
    if (frame_level_db(*frame_, 2, n, single_amp_) > s_.gate_db) ++loud_;
    try {
      next_frame(cursor_, s_.zuk);
    } catch (const RuntimeError&) {
      refused_ = true;
    }
  }
  // Overlapping frames share samples, so only those before the next frame's predecessor go; a
  // frame farther on empties kept_, and keep() skips up to it.
  const std::int64_t needed_from = cursor_.first_index - 2;
  const std::int64_t unneeded = std::min<std::int64_t>(needed_from - kept_from_, static_cast<std::int64_t>(kept_.size()));
  if (unneeded > 0) {
    kept_.erase(kept_.begin(), kept_.begin() + unneeded);
    kept_from_ += unneeded;
  }
}

}  // namespace zuk::zuk_run
