// Both moment sets of a frame, fast, with the very singles of moments_khz,
// moments_bark and finish_moments and the same runtime errors in the same
// order (kHz moments, kHz finish, Bark moments, Bark finish).
//
// The steps are the reference's: weight sum, weights, centroid, central
// moments, over lo..hi in increasing order, with one rounding to single
// per stored value. Both axes run side by side in the two lanes of the
// SIMD registers. Single operations on singles run in singles; a sum of an
// exact product and a single (x*w + m, p*step + S) runs in double and is
// watched for a rounding boundary (core/single_from_double.h); the
// quotient of such a product by a single needs no watch (see the .cpp).
// An axis with any doubtful rounding, or with any value beyond the
// singles, is handed to the reference, which also raises the error where
// it arises.
#pragma once

#include "spectrum/moments.h"

namespace zuk {

// finish_moments(moments_khz(...)) and finish_moments(moments_bark(...)).
// For the transforms of 2^10 to 2^FFT_LOG2_MAX points (instantiated in the
// .cpp).
template <int Log2>
FrameMoments fast_moments(const PowerSpectrumOf<Log2>& spectrum, int lo, int hi, const BinTablesOf<Log2>& tables);

// The fast path alone: the raw moments of each axis, and whether the axis
// is settled by it. An unsettled axis (a doubtful rounding, or a value
// beyond the singles somewhere) is left to the reference; its raw moments
// here mean nothing. Bins lo..hi must lie in 0..BIN_COUNT when lo <= hi.
struct FastRawMoments {
  RawMoments khz;
  RawMoments bark;
  bool khz_settled = true;
  bool bark_settled = true;
};
template <int Log2>
FastRawMoments fast_raw_moments(const PowerSpectrumOf<Log2>& spectrum, int lo, int hi,
                                const BinTablesOf<Log2>& tables);

// The fast path of two frames over the same bins at once: each result has
// the settled flags fast_raw_moments gives for that frame, and its raw
// moments bit for bit on every settled axis. The two frames' chains run
// side by side, which hides their latency. Never raises an error.
struct FastRawMomentsPair {
  FastRawMoments first;
  FastRawMoments second;
};
template <int Log2>
FastRawMomentsPair fast_raw_moments_pair(const PowerSpectrumOf<Log2>& first, const PowerSpectrumOf<Log2>& second,
                                         int lo, int hi, const BinTablesOf<Log2>& tables);

// The same for four frames over the same bins: with AVX2 the four frames'
// chains run side by side (with AVX-512 in one register), with SSE2 two
// pairs. Each result is what fast_raw_moments gives for that frame, as for
// the pair. Never raises.
struct FastRawMomentsQuad {
  FastRawMoments frames[4];
};
template <int Log2>
FastRawMomentsQuad fast_raw_moments_quad(const PowerSpectrumOf<Log2>* const (&spectra)[4], int lo, int hi,
                                         const BinTablesOf<Log2>& tables);

// One frame's moment sets from its fast raw moments: the unsettled axes by
// the reference, then both finished, raising the frame's errors in the
// reference's order. fast_moments is settle_moments(fast_raw_moments(...)).
template <int Log2>
FrameMoments settle_moments(const FastRawMoments& fast, const PowerSpectrumOf<Log2>& spectrum, int lo, int hi,
                            const BinTablesOf<Log2>& tables);

}  // namespace zuk
