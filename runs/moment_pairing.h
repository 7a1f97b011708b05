// The moments of four loud frames at once (a speed measure: the frames'
// chains run side by side), with the lines still coming out in frame order
// and every runtime error where the frame-by-frame run raises it.
//
// A loud frame's line waits until four loud frames are held. A quiet
// frame, the end of the stream, or a runtime error before the group is
// complete finishes the held frames first (two as a pair, a third alone);
// so the held frames' lines and their errors come before anything of a
// later frame.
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
  bool cal_negative = false;  // AnalysisFrame::cal_negative
  float negative_share = 0;   // AnalysisFrame::negative_share
};

// Emit is called as emit(const FrameHead&, const FrameMoments&, const
// Spectrum&), once per loud frame, in frame order, with that frame's held
// spectrum.
template <class Pieces>
class MomentPairing {
 public:
  static constexpr int GROUP = 4;

  // Where the next loud frame's power spectrum goes.
  typename Pieces::Spectrum& next_spectrum() { return spectra_[held_]; }

  // A loud frame whose spectrum is in next_spectrum(): held, or computed
  // together with the three held ones and all four lines emitted.
  template <class Emit>
  void loud(const FrameHead& head, const BinRange& range, const typename Pieces::Tables& tables, Emit&& emit) {
    heads_[held_++] = head;
    if (held_ < GROUP) return;
    const int lo = range.lo_bin, hi = range.hi_bin;
    const FastRawMomentsQuad quad = Pieces::moments_quad(spectra_, lo, hi, tables);
    held_ = 0;
    // Both sets of a frame first (their errors arise in the reference's
    // order); a line is incomplete until its end either way.
    for (int f = 0; f < GROUP; ++f) emit(heads_[f], Pieces::settle(quad.frames[f], spectra_[f], lo, hi, tables), spectra_[f]);
  }

  // The held frames' lines: two as a pair, a third alone.
  template <class Emit>
  void finish(const BinRange& range, const typename Pieces::Tables& tables, Emit&& emit) {
    const int count = held_;
    if (count == 0) return;
    held_ = 0;
    const int lo = range.lo_bin, hi = range.hi_bin;
    if (count == 1) {
      emit(heads_[0], Pieces::moments(spectra_[0], lo, hi, tables), spectra_[0]);
      return;
    }
    const FastRawMomentsPair pair = Pieces::moments_pair(spectra_[0], spectra_[1], lo, hi, tables);
    emit(heads_[0], Pieces::settle(pair.first, spectra_[0], lo, hi, tables), spectra_[0]);
    emit(heads_[1], Pieces::settle(pair.second, spectra_[1], lo, hi, tables), spectra_[1]);
    if (count == 3) emit(heads_[2], Pieces::moments(spectra_[2], lo, hi, tables), spectra_[2]);
  }

  // Runs body (the frame loop); the held frames are finished at its end
  // and also when body fails, before the failure goes on: the
  // frame-by-frame run wrote the held frames' lines before that failure
  // (or failed in one's moments first, which then is the error that goes
  // on).
  template <class Body, class Emit>
  void around(Body&& body, const BinRange& range, const typename Pieces::Tables& tables, Emit&& emit) {
    try {
      body();
    } catch (...) {
      finish(range, tables, emit);
      throw;
    }
    finish(range, tables, emit);
  }

 private:
  typename Pieces::Spectrum spectra_[GROUP];  // the held frames' in frame order, then the next one's
  FrameHead heads_[GROUP];
  int held_ = 0;
};

}  // namespace zuk
