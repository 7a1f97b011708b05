#include "runs/calibration_run.h"

#include <cstdint>

#include "host/host_link.h"
#include "runs/calibration_file.h"
#include "signal/fast_level.h"
#include "signal/frame_level.h"
#include "signal/framing.h"
#include "spectrum/bin_tables.h"
#include "spectrum/fast_fft.h"
#include "spectrum/fast_power.h"
#include "spectrum/fft.h"
#include "spectrum/power.h"
#include "spectrum/window.h"

namespace zuk {
namespace {

struct CalibrationState {
  SampleBuffer buffer;
  FrameCursor cursor;
  FrameReals reals;
  WindowTable window;
  FftBuffer fft;
  float sums[BIN_TABLE_SIZE];
  // Counted wider than 16 bits: a long recording has more than 32767 loud frames.
  std::int64_t loud_frames = 0;
};

}  // namespace

void run_calibration(const Settings& s) {
  static CalibrationState st;
  init_framing(s, st.cursor, st.buffer);
  for (float& c : st.sums) c = 0;
  build_window(st.window, st.cursor.window_len);
  preroll(st.cursor, s);
  st.loud_frames = 0;
  send_message("");

  const float level_amp = static_cast<float>(s.amp_factor);
  frame_loop(st.buffer, st.cursor, s, [&](const SampleBuffer&, const FrameCursor&) {
    const int n = st.cursor.window_len;
    fast_preemphasize(st.buffer, st.cursor.first_index, n, s.amp_factor, st.reals);
    const float level = fast_frame_level_db(st.buffer, st.cursor.first_index, n,
                                            std::isfinite(level_amp) ? level_amp : level_factor(s.amp_factor));
    if (level > LEVEL_GATE_DB) {
      ++st.loud_frames;
      fast_transform_frame(st.fft, st.reals, st.window, n);
      fast_accumulate_power(st.fft, st.sums);
    }
  });
  if (st.loud_frames > 0) write_calibration(s.cal_name, st.sums, st.loud_frames);
}

}  // namespace zuk
