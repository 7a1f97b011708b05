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
#include "signal/sample_source.h"

namespace zuk {

// The bin powers of every loud frame added up, and how many there were.
// The calibration file holds sums[k] / loud_frames (write_calibration).
struct CalibrationSums {
  float sums[BIN_TABLE_SIZE] = {};
  // Counted wider than 16 bits: a long recording has more than 32767 loud frames.
  std::int64_t loud_frames = 0;
};

// The run over a set of pieces (runs/pieces.h), into sums (which it
// clears first). In order: the framing set up, the window, the pre-roll,
// source.begin(), the frames.
template <class Pieces>
void run_calibration_with(const Settings& s, SampleSource& source, CalibrationSums& sums);

struct FastPieces;
struct ReferencePieces;
extern template void run_calibration_with<FastPieces>(const Settings&, SampleSource&, CalibrationSums&);
extern template void run_calibration_with<ReferencePieces>(const Settings&, SampleSource&, CalibrationSums&);

// zuk's run.
inline void run_calibration(const Settings& s, SampleSource& source, CalibrationSums& sums) {
  run_calibration_with<FastPieces>(s, source, sums);
}

// zuk's run, then the calibration file named by cal_name (standard output
// when empty), written only when at least one frame was loud.
void run_calibration_to_file(const Settings& s, SampleSource& source);

}  // namespace zuk
