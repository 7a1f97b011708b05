// The moments of two loud frames at once (a speed measure: the two
// frames' chains run side by side), with the lines still coming out in
// frame order and every runtime error where the frame-by-frame run
// raises it.
//
// A loud frame's line waits for the next loud frame. A quiet frame, the
// end of the stream, or a runtime error before the next loud frame's
// moments finishes the held frame alone first; so the held frame's line
// and its errors come before anything of a later frame.
#pragma once

#include <cstdint>

#include "runs/bin_range.h"
#include "spectrum/bin_tables.h"
#include "spectrum/fast_moments.h"
#include "spectrum/moments.h"
#include "spectrum/power.h"

namespace zuk {

// What a frame's line needs besides its moments.
struct FrameHead {
  std::int64_t index = 0;
  std::int64_t first_sample = 0;
  double time_ms = 0;
  float level_db = 0;
};

// Emit is called as emit(const FrameHead&, const FrameMoments&), once per
// loud frame, in frame order.
template <class Pieces>
class MomentPairing {
 public:
  // Where the next loud frame's power spectrum goes.
  PowerSpectrum& next_spectrum() { return spectra_[holding_ ? 1 : 0]; }

  // A loud frame whose spectrum is in next_spectrum(): held, or computed
  // together with the held one and both lines emitted.
  template <class Emit>
  void loud(const FrameHead& head, const BinRange& range, const BinTables& tables, Emit&& emit) {
    if (!holding_) {
      held_ = head;
      holding_ = true;
      return;
    }
    const int lo = range.lo_bin, hi = range.hi_bin;
    const FastRawMomentsPair pair = Pieces::moments_pair(spectra_[0], spectra_[1], lo, hi, tables);
    holding_ = false;
    // Both sets of a frame first (their errors arise in the reference's
    // order); a line is incomplete until its end either way.
    emit(held_, Pieces::settle(pair.first, spectra_[0], lo, hi, tables));
    emit(head, Pieces::settle(pair.second, spectra_[1], lo, hi, tables));
  }

  // The held frame's line, its moments computed alone.
  template <class Emit>
  void finish(const BinRange& range, const BinTables& tables, Emit&& emit) {
    if (!holding_) return;
    holding_ = false;
    emit(held_, Pieces::moments(spectra_[0], range.lo_bin, range.hi_bin, tables));
  }

  // Runs body (the frame loop); the held frame is finished at its end and
  // also when body fails, before the failure goes on: the frame-by-frame
  // run wrote the held frame's line before that failure (or failed in its
  // moments first, which then is the error that goes on).
  template <class Body, class Emit>
  void around(Body&& body, const BinRange& range, const BinTables& tables, Emit&& emit) {
    try {
      body();
    } catch (...) {
      finish(range, tables, emit);
      throw;
    }
    finish(range, tables, emit);
  }

 private:
  PowerSpectrum spectra_[2];  // [0] the held frame's (or the frame's own), [1] its partner's
  FrameHead held_;
  bool holding_ = false;
};

}  // namespace zuk
