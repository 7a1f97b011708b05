// A long recording measured as pieces by several zuk processes at once,
// whose lines joined are exactly the bytes of one run.
//
// A run's lines depend only on the frame grid and each frame's samples. The
// grid is the framing cursor's walk: from (nominal, actual) = (start_ms,
// start_ms), every step sets nominal to nominal + step_ms (rounded to
// double) and moves the frame by the whole samples nearest to nominal -
// actual, actual following by those samples' time (rounded to double). The
// walk depends on nothing but the two times, so a zuk started with
// start_ms = T walks exactly as the whole run does from any frame F whose
// nominal and actual times are both T, bit for bit: its frames are the
// whole run's frames from F on, shifted in the stream. Fed the recording
// from the sample that stands for F's place in its own stream, such a zuk
// writes the whole run's lines from the first frame its pre-roll keeps.
// A frame whose actual time differs from its nominal one in one bit is no
// place to split: a fresh start could not reproduce it (its actual time
// would be its nominal one), and every later frame could move.
//
// So a split is made only at such frames, found by walking the whole grid
// with zuk's own framing code; each piece keeps the lines of its frames up
// to the next piece's first. The plan is refused (no pieces) when the walk
// raises a runtime error, when a frame ever moves back, or when no frame
// fits. Calibration runs are never split: their average runs over all
// frames in one sum.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/settings.h"

namespace zuk::zuk_run {

struct SplitPiece {
  std::string start_ms;       // the reply to "start_ms?", read back by zuk as the frame's time
  std::int64_t first_sample;  // the first sample of the recording this piece's zuk is sent
  std::int64_t end_sample;    // one past the last one sent
  std::int64_t first_frame;   // the whole run's index of the piece's first line
  std::int64_t lines;         // the lines kept from the piece's result, from its first
};

// At most `pieces` pieces covering all `samples` samples of the recording,
// each with at least `min_frames` frames; none when the run cannot be split
// exactly (then one zuk measures it). `s` as zuk holds the settings.
std::vector<SplitPiece> plan_split(const Settings& s, std::int64_t samples, int pieces, std::int64_t min_frames);

}  // namespace zuk::zuk_run
