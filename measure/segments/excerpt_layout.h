// Frames at chosen places of a recording laid out as one stream of
// excerpts, so that one analysis run measures them all (zuk through
// zuk-run, or the run in-process).
//
// A frame's values depend only on its n samples and the one before it (and
// on the settings), so each chosen frame is cut out as an excerpt of n + 1
// samples and the excerpts are laid end to end. The run is then given a
// frame step of exactly n + 1 sample periods and a start of 0: its grid
// then puts a frame at sample 2 of every excerpt (the grid time of frame j
// is j (n + 1) periods after the first, and each frame is placed at the
// sample nearest its grid time). The pre-roll (the grid frames that would
// start before sample 2) is covered by zeros in front of the first
// excerpt, as many as the run's own cursor, stepped here, says it skips.
#pragma once

#include <cstdint>
#include <vector>

#include "measure/segments/excerpt_source.h"
#include "measure/settled.h"

namespace zuk::zuk_run {

using measure::RecordingSettings;

// The settings of the run over the excerpts: the recording's `s` with a
// start of 0 and a step of n + 1 sample periods, which puts one frame on
// each excerpt. Every other setting, and so every value, is the recording's.
RecordingSettings excerpt_settings(const RecordingSettings& s);

// The excerpts of the frames starting at `first_samples` (samples counted
// from 1; each frame must fit with the sample before it), read from
// `source` in increasing order, laid out in the order given for a run
// holding excerpt_settings(s).
std::vector<std::int16_t> excerpt_samples(const RecordingSettings& s, ExcerptSource& source,
                                          const std::vector<std::int64_t>& first_samples);

}  // namespace zuk::zuk_run
