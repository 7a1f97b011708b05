#include "spectrum/fast_moments.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>

#include "core/fallback_counts.h"
#include "core/precision.h"
#include "core/single_from_double.h"

namespace zuk {
namespace {

namespace sfd = single_from_double;

// Working data of the frames' moments, on the stack of each call: never
// allocated, and runs in several threads at once each have their own.
// Lane 0 of each pair is the kHz axis, lane 1 the Bark axis.
struct FrameWork {
  __m128d raw_weights[BIN_TABLE_SIZE];  // {p, p * step}: exact in double
  float weights[2 * BIN_TABLE_SIZE];    // {w kHz, w Bark}
};
struct Work {
  float axes[2 * BIN_TABLE_SIZE];  // {bin_khz, bin_bark}, the same for every frame
  FrameWork frames[2];
};

inline __m128 load_pair(const float* p) {
  return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

inline void store_pair(float* p, __m128 x) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(x)); }

// The doubt bits of the kHz (0) or Bark (1) lane of a pair of doubles.
inline bool lane_clear(__m128i bits, int lane) {
  return (lane == 0 ? _mm_cvtsi128_si64(bits) : _mm_cvtsi128_si64(_mm_srli_si128(bits, 8))) == 0;
}

inline float lane(__m128 x, int i) { return _mm_cvtss_f32(i == 0 ? x : _mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 1, 1, 1))); }

// One step m = term + m of a chain in both lanes: one rounding of the exact
// term plus a single (test 1 of single_from_double.h).
inline __m128 chain_step(__m128d term, __m128 m, __m128i& doubt) {
  const __m128d r = _mm_add_pd(term, _mm_cvtps_pd(m));
  sfd::watch_boundary(r, doubt);
  return _mm_cvtpd_ps(r);
}

bool finite_moments(const RawMoments& r) {
  return std::isfinite(r.m1) && std::isfinite(r.m2) && std::isfinite(r.m3) && std::isfinite(r.m4);
}

// The raw moments of N frames (1 or 2) over the same bins. Each frame's
// chains are the single frame's, step for step; with two frames the two
// sets of chains are independent and run side by side in each pass, so
// one frame's steps fill the latency of the other's.
template <int N>
void raw_moments(const PowerSpectrum* const (&spectra)[N], int lo, int hi, const BinTables& tables,
                 FastRawMoments (&out)[N]) {
  for (FastRawMoments& o : out) o = FastRawMoments{};
  if (lo > hi) return;
  Work wk;  // bins lo..hi are written before they are read

  // Weight sums. kHz: single plus single. Bark: the exact product p * step
  // plus a single, one rounding of an exact value (test 1).
  float sum_khz[N], sum_bark[N];
  bool sum_doubt[N];
  const float* p[N];
  for (int f = 0; f < N; ++f) {
    sum_khz[f] = 0;
    sum_bark[f] = 0;
    sum_doubt[f] = false;
    p[f] = spectra[f]->power;
  }
  for (int i = lo; i <= hi; ++i) {
    const float step = tables.bin_bark_step[i];
#pragma GCC unroll 2
    for (int f = 0; f < N; ++f) {
      const double raw_bark = static_cast<double>(p[f][i]) * step;
      sum_khz[f] = p[f][i] + sum_khz[f];
      const double r = raw_bark + sum_bark[f];
      sum_doubt[f] = sum_doubt[f] | sfd::may_be_boundary(r);
      sum_bark[f] = static_cast<float>(r);
      wk.frames[f].raw_weights[i] = _mm_set_pd(raw_bark, p[f][i]);
    }
    wk.axes[2 * i] = tables.bin_khz[i];
    wk.axes[2 * i + 1] = tables.bin_bark[i];
  }
  bool khz_live[N], bark_live[N];  // still to be computed here
  bool any_live = false;
  for (int f = 0; f < N; ++f) {
    khz_live[f] = true;
    bark_live[f] = true;
    if (!std::isfinite(sum_khz[f])) {
      out[f].khz_settled = false;
      khz_live[f] = false;
    } else if (sum_khz[f] == 0) {
      khz_live[f] = false;  // weights that cancel, or all 0: four zeros
    }
    if (!std::isfinite(sum_bark[f]) || sum_doubt[f]) {
      out[f].bark_settled = false;
      bark_live[f] = false;
    } else if (sum_bark[f] == 0) {
      bark_live[f] = false;
    }
    any_live = any_live || khz_live[f] || bark_live[f];
  }
  if (!any_live) return;
  // Every lane runs even when its axis (or frame) is finished; it is ignored.

  // Weights w = v / S and the centroid m1 = x * w + m1 (x * w exact).
  //   kHz: v = p, a single: p / S is one operation on singles, the same
  //        single in double as in extended.
  //   Bark: v = p * step, exact in double (48 bits) as it is unrounded in
  //        extended. The quotient q = v / S needs no check: rounding q first
  //        to double (or extended) and then to single can only differ from
  //        rounding q once when the first rounding lands exactly on a
  //        midpoint M between two singles while q is not M, that is when
  //        0 < |q - M| <= 2^-53 |q|. But v - S*M is a difference of a 48-bit
  //        and a 49-bit number of about the same size, so when it is not 0
  //        it is at least 2^-49 |v|, and |q - M| >= 2^-49 |q|.
  __m128d sums[N];
  __m128i weight_overflow[N], chain_doubt[N];
  __m128 m1[N];
  for (int f = 0; f < N; ++f) {
    sums[f] = _mm_set_pd(sum_bark[f], sum_khz[f]);
    weight_overflow[f] = _mm_setzero_si128();
    chain_doubt[f] = _mm_setzero_si128();
    m1[f] = _mm_setzero_ps();
  }
  for (int i = lo; i <= hi; ++i) {
    const __m128d x = _mm_cvtps_pd(load_pair(wk.axes + 2 * i));
#pragma GCC unroll 2
    for (int f = 0; f < N; ++f) {
      FrameWork& fw = wk.frames[f];
      const __m128 w = _mm_cvtpd_ps(_mm_div_pd(fw.raw_weights[i], sums[f]));
      weight_overflow[f] = _mm_or_si128(weight_overflow[f], sfd::not_finite(w));
      store_pair(fw.weights + 2 * i, w);
      m1[f] = chain_step(_mm_mul_pd(x, _mm_cvtps_pd(w)), m1[f], chain_doubt[f]);
    }
  }

  // The central moments' chains: m = t * w + m for t = d^2, d^3, d^4 with
  // d = x - m1, each a single operation on singles (done in singles), t * w
  // exact.
  __m128 m2[N], m3[N], m4[N];
  for (int f = 0; f < N; ++f) m2[f] = m3[f] = m4[f] = _mm_setzero_ps();
  for (int i = lo; i <= hi; ++i) {
    const __m128 x = load_pair(wk.axes + 2 * i);
#pragma GCC unroll 2
    for (int f = 0; f < N; ++f) {
      const __m128 d = _mm_sub_ps(x, m1[f]);
      const __m128 t2 = _mm_mul_ps(d, d);
      const __m128 t3 = _mm_mul_ps(t2, d);
      const __m128 t4 = _mm_mul_ps(t3, d);
      const __m128d w = _mm_cvtps_pd(load_pair(wk.frames[f].weights + 2 * i));
      m2[f] = chain_step(_mm_mul_pd(_mm_cvtps_pd(t2), w), m2[f], chain_doubt[f]);
      m3[f] = chain_step(_mm_mul_pd(_mm_cvtps_pd(t3), w), m3[f], chain_doubt[f]);
      m4[f] = chain_step(_mm_mul_pd(_mm_cvtps_pd(t4), w), m4[f], chain_doubt[f]);
    }
  }

  // A value beyond the singles anywhere stays beyond them to the end of its
  // chain (an infinity or NaN only gives infinities or NaN when added or
  // multiplied), except through the weights, which are checked themselves.
  for (int f = 0; f < N; ++f) {
    const int weight_bits = _mm_movemask_ps(_mm_castsi128_ps(weight_overflow[f]));
    if (khz_live[f]) {
      out[f].khz = {lane(m1[f], 0), lane(m2[f], 0), lane(m3[f], 0), lane(m4[f], 0)};
      out[f].khz_settled = (weight_bits & 1) == 0 && lane_clear(chain_doubt[f], 0) && finite_moments(out[f].khz);
    }
    if (bark_live[f]) {
      out[f].bark = {lane(m1[f], 1), lane(m2[f], 1), lane(m3[f], 1), lane(m4[f], 1)};
      out[f].bark_settled = (weight_bits & 2) == 0 && lane_clear(chain_doubt[f], 1) && finite_moments(out[f].bark);
    }
  }
}

}  // namespace

// Every chain runs at the latency of one double addition and two
// conversions a step; the passes put the work that does not depend on
// the chain (weights, deviations, products) beside it in the same loop.
FastRawMoments fast_raw_moments(const PowerSpectrum& spectrum, int lo, int hi, const BinTables& tables) {
  const PowerSpectrum* const spectra[1] = {&spectrum};
  FastRawMoments out[1];
  raw_moments<1>(spectra, lo, hi, tables, out);
  return out[0];
}

FastRawMomentsPair fast_raw_moments_pair(const PowerSpectrum& first, const PowerSpectrum& second, int lo, int hi,
                                         const BinTables& tables) {
  const PowerSpectrum* const spectra[2] = {&first, &second};
  FastRawMoments out[2];
  raw_moments<2>(spectra, lo, hi, tables, out);
  return {out[0], out[1]};
}

FrameMoments settle_moments(const FastRawMoments& fast, const PowerSpectrum& spectrum, int lo, int hi,
                            const BinTables& tables) {
  if (!fast.khz_settled) count_fallback(Fallback::MOMENTS_KHZ);
  FrameMoments m;
  m.khz = finish_moments(fast.khz_settled ? fast.khz : moments_khz(spectrum, lo, hi, tables));
  if (!fast.bark_settled) count_fallback(Fallback::MOMENTS_BARK);
  m.bark = finish_moments(fast.bark_settled ? fast.bark : moments_bark(spectrum, lo, hi, tables));
  return m;
}

FrameMoments fast_moments(const PowerSpectrum& spectrum, int lo, int hi, const BinTables& tables) {
  return settle_moments(fast_raw_moments(spectrum, lo, hi, tables), spectrum, lo, hi, tables);
}

}  // namespace zuk
