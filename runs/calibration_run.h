// The calibration run: the average power spectrum of all loud frames,
// written to the calibration file after the stream has ended.
//
// Like the analysis run, it reads the stream from a SampleSource and runs
// the same in zuk and in-process; runtime errors are thrown as
// RuntimeError. Nothing is allocated once frames flow.
#pragma once

#include <cstdint>

#include "core/settings.h"
#include "core/sizes.h"
#include "runs/analysis_choices.h"
#include "signal/sample_source.h"

namespace zuk {

// The bin powers of every loud frame added up, and how many there were.
// The calibration file holds sums[k] / loud_frames (write_calibration).
template <int Log2>
struct CalibrationSumsOf {
  float sums[TransformSizes<Log2>::BIN_TABLE_SIZE] = {};
  // Counted wider than 16 bits: a long recording has more than 32767 loud frames.
  std::int64_t loud_frames = 0;
};

using CalibrationSums = CalibrationSumsOf<FFT_LOG2>;

// The run over a set of pieces (runs/pieces.h), into sums (which it
// clears first). In order: the framing set up, the window, the pre-roll,
// source.begin(), the frames. Sizes and choices as for the analysis run
// (the pre-emphasis and the gate; instantiated in the .cpp).
// Log2 is the set's (Pieces::LOG2).
template <class Pieces, int Log2>
void run_calibration_with(const Settings& s, SampleSource& source, CalibrationSumsOf<Log2>& sums,
                          const AnalysisChoices& choices = {});

template <int Log2>
struct FastPiecesOf;

// zuk's run.
inline void run_calibration(const Settings& s, SampleSource& source, CalibrationSums& sums) {
  run_calibration_with<FastPiecesOf<FFT_LOG2>>(s, source, sums);
}

// zuk's run, then the calibration file named by cal_name (standard output
// when empty), written only when at least one frame was loud.
void run_calibration_to_file(const Settings& s, SampleSource& source);

}  // namespace zuk
