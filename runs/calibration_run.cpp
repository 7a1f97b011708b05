/*
 * Adds up the power spectra of the frames above the gate and, for a run to a file, has the
 * averages written once the stream has ended. Each frame is pre-emphasized into st.reals, its
 * level is taken from the sample buffer, and a loud one goes on through the transform into the
 * sums. The buffer and cursor are set up before the window, which takes its length from the
 * cursor.
 */
#include "runs/calibration_run.h"

#include <cmath>

#include "runs/calibration_file.h"
#include "runs/pieces.h"
#include "signal/frame_level.h"
#include "signal/framing.h"
#include "spectrum/fft.h"
#include "spectrum/window.h"

namespace zuk {

// Everything one run owns besides the sums, fresh for every run: fixed
// storage on the caller's stack, never allocated. (Outside the anonymous
// namespace: the run's lambda, of the run's own linkage, holds it.)
template <class Pieces>
struct CalibrationState {
  typename Pieces::Buffer buffer;
  FrameCursor cursor;
  typename Pieces::Reals reals;
  typename Pieces::Window window;
  typename Pieces::Fft fft;
};

template <class Pieces, int Log2>
void run_calibration_with(const Settings& s, SampleSource& source, CalibrationSumsOf<Log2>& sums,
                          const AnalysisChoices& choices) {
  // Log2 is deduced from sums while Pieces is named by the caller, so a mismatch stops here at
  // compile time.
  static_assert(Pieces::LOG2 == Log2);
  CalibrationState<Pieces> st{};
  sums = CalibrationSumsOf<Log2>{};
  init_framing(s, st.cursor, st.buffer);
  build_window(st.window, st.cursor.window_len);
  preroll(st.cursor, s);
  source.begin();

  // Converted once for the whole run. If the result is not finite, single_amp_factor is called
  // within the loop, after the frame's pre-emphasis, so a stream without frames never reaches it.
  const float single_amp = static_cast<float>(s.amp_factor);
  frame_loop(st.buffer, st.cursor, s, source, [&](const typename Pieces::Buffer& buffer, const FrameCursor& cursor) {
    const int n = cursor.window_len;
    if (choices.preemphasis == 1) {
      Pieces::preemphasize(buffer, cursor.first_index, n, s.amp_factor, st.reals);
    } else {
      preemphasize_by(buffer, cursor.first_index, n, choices.preemphasis, s.amp_factor, st.reals);
    }
    const float level = Pieces::frame_level_db(
        buffer, cursor.first_index, n, std::isfinite(single_amp) ? single_amp : single_amp_factor(s.amp_factor));
    // A level equal to the gate is not loud. Count and sums change together, so the later division
    // matches what was added.
    if (level > choices.gate_db) {
      ++sums.loud_frames;
      Pieces::transform_frame(st.fft, st.reals, st.window, n);
      Pieces::accumulate_power(st.fft, sums.sums);
    }
  });
}

// A further transform size needs an instantiation for both sets here.
template void run_calibration_with<FastPiecesOf<10>>(const Settings&, SampleSource&, CalibrationSumsOf<10>&,
                                                     const AnalysisChoices&);
template void run_calibration_with<FastPiecesOf<11>>(const Settings&, SampleSource&, CalibrationSumsOf<11>&,
                                                     const AnalysisChoices&);
template void run_calibration_with<FastPiecesOf<12>>(const Settings&, SampleSource&, CalibrationSumsOf<12>&,
                                                     const AnalysisChoices&);
template void run_calibration_with<ReferencePiecesOf<10>>(const Settings&, SampleSource&, CalibrationSumsOf<10>&,
                                                          const AnalysisChoices&);
template void run_calibration_with<ReferencePiecesOf<11>>(const Settings&, SampleSource&, CalibrationSumsOf<11>&,
                                                          const AnalysisChoices&);
template void run_calibration_with<ReferencePiecesOf<12>>(const Settings&, SampleSource&, CalibrationSumsOf<12>&,
                                                          const AnalysisChoices&);

void run_calibration_to_file(const Settings& s, SampleSource& source) {
  CalibrationSums sums;
  run_calibration(s, source, sums);
  // Without a loud frame the average would divide by zero; skipping the write also leaves an
  // existing calibration file as it was.
  if (sums.loud_frames > 0) write_calibration(s.cal_name, sums.sums, sums.loud_frames);
}

}  // namespace zuk
