// The pieces a run is made of, as two sets with the same signatures: the
// plain reference, which defines every result, and the fast forms, which
// give the very same bits. The runs are written once over a set
// (runs/analysis_run.h, runs/calibration_run.h); zuk runs the fast set,
// the whole-file tests the reference. All calls are static and inline, so
// choosing a set costs nothing at run time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/fast_number_text.h"
#include "core/number_text.h"
#include "signal/fast_level.h"
#include "signal/frame_level.h"
#include "spectrum/fast_fft.h"
#include "spectrum/fast_moments.h"
#include "spectrum/fast_power.h"
#include "spectrum/fft.h"
#include "spectrum/moments.h"
#include "spectrum/power.h"

namespace zuk {

// The transform's size and the types of its pieces, as the runs name them.
template <int Log2>
struct PieceTypes {
  static constexpr int LOG2 = Log2;
  using Buffer = SampleBufferOf<Log2>;
  using Reals = FrameRealsOf<Log2>;
  using Fft = FftBufferOf<Log2>;
  using Window = WindowTableOf<Log2>;
  using Spectrum = PowerSpectrumOf<Log2>;
  using Tables = BinTablesOf<Log2>;
};

// The moments come in two steps so that two or four frames can share the
// first: moments_pair and moments_quad never raise and may leave any axis
// unsettled; settle finishes one frame, raising its errors in the
// reference's order.
// zuk's sets are of FFT_LOG2; zuk-run's own runs take the same sets for
// their longer transforms.
template <int Log2>
struct ReferencePiecesOf : PieceTypes<Log2> {
  static void preemphasize(const SampleBufferOf<Log2>& buffer, std::int64_t first_index, int n, double amp_factor,
                           FrameRealsOf<Log2>& reals) {
    zuk::preemphasize(buffer, first_index, n, amp_factor, reals);
  }
  static float frame_level_db(const SampleBufferOf<Log2>& buffer, std::int64_t first_index, int n, float amp_factor) {
    return zuk::frame_level_db(buffer, first_index, n, amp_factor);
  }
  static void transform_frame(FftBufferOf<Log2>& fft, const FrameRealsOf<Log2>& reals,
                              const WindowTableOf<Log2>& window, int n) {
    zuk::transform_frame(fft, reals, window, n);
  }
  static void subtract_calibration(const FftBufferOf<Log2>& fft, const BinPowers<Log2>& cal,
                                   PowerSpectrumOf<Log2>& spectrum) {
    zuk::subtract_calibration(fft, cal, spectrum);
  }
  static void accumulate_power(const FftBufferOf<Log2>& fft, BinPowers<Log2>& sums) {
    zuk::accumulate_power(fft, sums);
  }
  // Nothing is settled ahead: settle computes each frame alone.
  static FastRawMomentsPair moments_pair(const PowerSpectrumOf<Log2>&, const PowerSpectrumOf<Log2>&, int, int,
                                         const BinTablesOf<Log2>&) {
    FastRawMomentsPair none;
    none.first.khz_settled = none.first.bark_settled = false;
    none.second.khz_settled = none.second.bark_settled = false;
    return none;
  }
  static FastRawMomentsQuad moments_quad(const PowerSpectrumOf<Log2> (&)[4], int, int, const BinTablesOf<Log2>&) {
    FastRawMomentsQuad none;
    for (FastRawMoments& f : none.frames) f.khz_settled = f.bark_settled = false;
    return none;
  }
  static FrameMoments settle(const FastRawMoments&, const PowerSpectrumOf<Log2>& spectrum, int lo, int hi,
                             const BinTablesOf<Log2>& tables) {
    return moments(spectrum, lo, hi, tables);
  }
  static FrameMoments moments(const PowerSpectrumOf<Log2>& spectrum, int lo, int hi, const BinTablesOf<Log2>& tables) {
    FrameMoments m;
    m.khz = finish_moments(moments_khz(spectrum, lo, hi, tables));
    m.bark = finish_moments(moments_bark(spectrum, lo, hi, tables));
    return m;
  }
  template <class Value>  // float, double or Extended: written as its exact extended value
  static std::size_t write_real(char* out, Value value, int width, int decimals) {
    return zuk::write_real(out, static_cast<Extended>(value), width, decimals);
  }
};

template <int Log2>
struct FastPiecesOf : PieceTypes<Log2> {
  static void preemphasize(const SampleBufferOf<Log2>& buffer, std::int64_t first_index, int n, double amp_factor,
                           FrameRealsOf<Log2>& reals) {
    fast_preemphasize(buffer, first_index, n, amp_factor, reals);
  }
  static float frame_level_db(const SampleBufferOf<Log2>& buffer, std::int64_t first_index, int n, float amp_factor) {
    return fast_frame_level_db(buffer, first_index, n, amp_factor);
  }
  static void transform_frame(FftBufferOf<Log2>& fft, const FrameRealsOf<Log2>& reals,
                              const WindowTableOf<Log2>& window, int n) {
    fast_transform_frame(fft, reals, window, n);
  }
  static void subtract_calibration(const FftBufferOf<Log2>& fft, const BinPowers<Log2>& cal,
                                   PowerSpectrumOf<Log2>& spectrum) {
    fast_subtract_calibration(fft, cal, spectrum);
  }
  static void accumulate_power(const FftBufferOf<Log2>& fft, BinPowers<Log2>& sums) {
    fast_accumulate_power(fft, sums);
  }
  static FastRawMomentsPair moments_pair(const PowerSpectrumOf<Log2>& first, const PowerSpectrumOf<Log2>& second,
                                         int lo, int hi, const BinTablesOf<Log2>& tables) {
    return fast_raw_moments_pair(first, second, lo, hi, tables);
  }
  static FastRawMomentsQuad moments_quad(const PowerSpectrumOf<Log2> (&spectra)[4], int lo, int hi,
                                         const BinTablesOf<Log2>& tables) {
    const PowerSpectrumOf<Log2>* const four[4] = {&spectra[0], &spectra[1], &spectra[2], &spectra[3]};
    return fast_raw_moments_quad(four, lo, hi, tables);
  }
  static FrameMoments settle(const FastRawMoments& fast, const PowerSpectrumOf<Log2>& spectrum, int lo, int hi,
                             const BinTablesOf<Log2>& tables) {
    return settle_moments(fast, spectrum, lo, hi, tables);
  }
  static FrameMoments moments(const PowerSpectrumOf<Log2>& spectrum, int lo, int hi, const BinTablesOf<Log2>& tables) {
    return fast_moments(spectrum, lo, hi, tables);
  }
  template <class Value>
  static std::size_t write_real(char* out, Value value, int width, int decimals) {
    return fast_write_real(out, value, width, decimals);
  }
};

using ReferencePieces = ReferencePiecesOf<FFT_LOG2>;
using FastPieces = FastPiecesOf<FFT_LOG2>;

}  // namespace zuk
