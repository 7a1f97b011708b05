/*
 * Steps a frame cursor over samples held in memory and counts the frames above the gate; a
 * RuntimeError on the way discards the count.
 */
#include "tools/zuk_run/loud_frames.h"

#include <algorithm>
#include <cmath>

#include "core/runtime_error.h"
#include "signal/frame_level.h"
#include "signal/framing.h"

namespace zuk::zuk_run {

std::int64_t count_loud_frames(std::span<const std::int16_t> samples, const RecordingSettings& s) {
  // With nothing discarded, buffer index i is stream sample i.
  FrameCursor cursor;
  static thread_local SampleBuffer frame;  // the frame at index 2, its predecessor at 1
  const float single_amp = static_cast<float>(s.zuk.amp_factor);
  if (!std::isfinite(single_amp)) return 0;
  std::int64_t loud = 0;
  try {
    init_framing(s.zuk, cursor, frame);
    preroll(cursor, s.zuk);
    const int n = cursor.window_len;
    const auto total = static_cast<std::int64_t>(samples.size());
    // first_index counts from 1 and must be at least 2 here, as the sample before the frame is
    // copied too. With first_index 101 and n 100, samples 100 to 200 are copied.
    while (cursor.first_index + n - 1 <= total) {
      std::copy_n(samples.begin() + (cursor.first_index - 2), n + 1, frame.samples);
      if (frame_level_db(frame, 2, n, single_amp) > s.gate_db) ++loud;
      next_frame(cursor, s.zuk);
    }
  } catch (const RuntimeError&) {
    return 0;
  }
  return loud;
}

}  // namespace zuk::zuk_run
