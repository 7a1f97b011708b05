#include "runs/calibration_run.h"

#include <cmath>

#include "runs/calibration_file.h"
#include "runs/pieces.h"
#include "signal/frame_level.h"
#include "signal/framing.h"
#include "spectrum/fft.h"
#include "spectrum/window.h"

namespace zuk {
namespace {

// Everything one run owns besides the sums, fresh for every run: fixed
// storage on the caller's stack, never allocated.
struct CalibrationState {
  SampleBuffer buffer;
  FrameCursor cursor;
  FrameReals reals;
  WindowTable window;
  FftBuffer fft;
};

}  // namespace

template <class Pieces>
void run_calibration_with(const Settings& s, SampleSource& source, CalibrationSums& sums) {
  CalibrationState st{};
  sums = CalibrationSums{};
  init_framing(s, st.cursor, st.buffer);
  build_window(st.window, st.cursor.window_len);
  preroll(st.cursor, s);
  source.begin();

  const float single_amp = static_cast<float>(s.amp_factor);
  frame_loop(st.buffer, st.cursor, s, source, [&](const SampleBuffer& buffer, const FrameCursor& cursor) {
    const int n = cursor.window_len;
    Pieces::preemphasize(buffer, cursor.first_index, n, s.amp_factor, st.reals);
    const float level = Pieces::frame_level_db(buffer, cursor.first_index, n,
                                               std::isfinite(single_amp) ? single_amp : single_amp_factor(s.amp_factor));
    if (level > LEVEL_GATE_DB) {
      ++sums.loud_frames;
      Pieces::transform_frame(st.fft, st.reals, st.window, n);
      Pieces::accumulate_power(st.fft, sums.sums);
    }
  });
}

template void run_calibration_with<FastPieces>(const Settings&, SampleSource&, CalibrationSums&);
template void run_calibration_with<ReferencePieces>(const Settings&, SampleSource&, CalibrationSums&);

void run_calibration_to_file(const Settings& s, SampleSource& source) {
  CalibrationSums sums;
  run_calibration(s, source, sums);
  if (sums.loud_frames > 0) write_calibration(s.cal_name, sums.sums, sums.loud_frames);
}

}  // namespace zuk
