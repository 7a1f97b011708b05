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

// The moments come in two steps so that two or four frames can share the
// first: moments_pair and moments_quad never raise and may leave any axis
// unsettled; settle finishes one frame, raising its errors in the
// reference's order.
struct ReferencePieces {
  static void preemphasize(const SampleBuffer& buffer, std::int64_t first_index, int n, double amp_factor,
                           FrameReals& reals) {
    zuk::preemphasize(buffer, first_index, n, amp_factor, reals);
  }
  static float frame_level_db(const SampleBuffer& buffer, std::int64_t first_index, int n, float amp_factor) {
    return zuk::frame_level_db(buffer, first_index, n, amp_factor);
  }
  static void transform_frame(FftBuffer& fft, const FrameReals& reals, const WindowTable& window, int n) {
    zuk::transform_frame(fft, reals, window, n);
  }
  static void subtract_calibration(const FftBuffer& fft, const float (&cal)[BIN_TABLE_SIZE], PowerSpectrum& spectrum) {
    zuk::subtract_calibration(fft, cal, spectrum);
  }
  static void accumulate_power(const FftBuffer& fft, float (&sums)[BIN_TABLE_SIZE]) { zuk::accumulate_power(fft, sums); }
  // Nothing is settled ahead: settle computes each frame alone.
  static FastRawMomentsPair moments_pair(const PowerSpectrum&, const PowerSpectrum&, int, int, const BinTables&) {
    FastRawMomentsPair none;
    none.first.khz_settled = none.first.bark_settled = false;
    none.second.khz_settled = none.second.bark_settled = false;
    return none;
  }
  static FastRawMomentsQuad moments_quad(const PowerSpectrum (&)[4], int, int, const BinTables&) {
    FastRawMomentsQuad none;
    for (FastRawMoments& f : none.frames) f.khz_settled = f.bark_settled = false;
    return none;
  }
  static FrameMoments settle(const FastRawMoments&, const PowerSpectrum& spectrum, int lo, int hi,
                             const BinTables& tables) {
    return moments(spectrum, lo, hi, tables);
  }
  static FrameMoments moments(const PowerSpectrum& spectrum, int lo, int hi, const BinTables& tables) {
    FrameMoments m;
    m.khz = finish_moments(moments_khz(spectrum, lo, hi, tables));
    m.bark = finish_moments(moments_bark(spectrum, lo, hi, tables));
    return m;
  }
  static std::size_t write_real(char* out, Extended value, int width, int decimals) {
    return zuk::write_real(out, value, width, decimals);
  }
};

struct FastPieces {
  static void preemphasize(const SampleBuffer& buffer, std::int64_t first_index, int n, double amp_factor,
                           FrameReals& reals) {
    fast_preemphasize(buffer, first_index, n, amp_factor, reals);
  }
  static float frame_level_db(const SampleBuffer& buffer, std::int64_t first_index, int n, float amp_factor) {
    return fast_frame_level_db(buffer, first_index, n, amp_factor);
  }
  static void transform_frame(FftBuffer& fft, const FrameReals& reals, const WindowTable& window, int n) {
    fast_transform_frame(fft, reals, window, n);
  }
  static void subtract_calibration(const FftBuffer& fft, const float (&cal)[BIN_TABLE_SIZE], PowerSpectrum& spectrum) {
    fast_subtract_calibration(fft, cal, spectrum);
  }
  static void accumulate_power(const FftBuffer& fft, float (&sums)[BIN_TABLE_SIZE]) { fast_accumulate_power(fft, sums); }
  static FastRawMomentsPair moments_pair(const PowerSpectrum& first, const PowerSpectrum& second, int lo, int hi,
                                         const BinTables& tables) {
    return fast_raw_moments_pair(first, second, lo, hi, tables);
  }
  static FastRawMomentsQuad moments_quad(const PowerSpectrum (&spectra)[4], int lo, int hi,
                                         const BinTables& tables) {
    const PowerSpectrum* const four[4] = {&spectra[0], &spectra[1], &spectra[2], &spectra[3]};
    return fast_raw_moments_quad(four, lo, hi, tables);
  }
  static FrameMoments settle(const FastRawMoments& fast, const PowerSpectrum& spectrum, int lo, int hi,
                             const BinTables& tables) {
    return settle_moments(fast, spectrum, lo, hi, tables);
  }
  static FrameMoments moments(const PowerSpectrum& spectrum, int lo, int hi, const BinTables& tables) {
    return fast_moments(spectrum, lo, hi, tables);
  }
  static std::size_t write_real(char* out, Extended value, int width, int decimals) {
    return fast_write_real(out, value, width, decimals);
  }
};

}  // namespace zuk
