#include "spectrum/fast_moments.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>

#include "numeric/precision.h"
#include "numeric/single_from_double.h"

namespace zuk {
namespace {

namespace sfd = single_from_double;

// Working data of one frame's moments (never allocated). Lane 0 of each
// pair is the kHz axis, lane 1 the Bark axis.
struct Work {
  __m128d raw_weights[BIN_TABLE_SIZE];  // {p, p * step}: exact in double
  float axes[2 * BIN_TABLE_SIZE];       // {bin_khz, bin_bark}
  float weights[2 * BIN_TABLE_SIZE];    // {w kHz, w Bark}
};
Work work;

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

// The central moments' chains: m = t * w + m for t = d^2, d^3, d^4 with
// d = x - m1, each a single operation on singles (done in singles), t * w
// exact. Results: m2, m3, m4 as pairs in lanes 0 and 1.
void central_moments(const Work& wk, int lo, int hi, __m128 centroid, __m128 (&m)[3], __m128i& doubt) {
  __m128 m2 = _mm_setzero_ps(), m3 = _mm_setzero_ps(), m4 = _mm_setzero_ps();
  for (int i = lo; i <= hi; ++i) {
    const __m128 d = _mm_sub_ps(load_pair(wk.axes + 2 * i), centroid);
    const __m128 t2 = _mm_mul_ps(d, d);
    const __m128 t3 = _mm_mul_ps(t2, d);
    const __m128 t4 = _mm_mul_ps(t3, d);
    const __m128d w = _mm_cvtps_pd(load_pair(wk.weights + 2 * i));
    m2 = chain_step(_mm_mul_pd(_mm_cvtps_pd(t2), w), m2, doubt);
    m3 = chain_step(_mm_mul_pd(_mm_cvtps_pd(t3), w), m3, doubt);
    m4 = chain_step(_mm_mul_pd(_mm_cvtps_pd(t4), w), m4, doubt);
  }
  m[0] = m2;
  m[1] = m3;
  m[2] = m4;
}

bool finite_moments(const RawMoments& r) {
  return std::isfinite(r.m1) && std::isfinite(r.m2) && std::isfinite(r.m3) && std::isfinite(r.m4);
}

}  // namespace

// Every chain runs at the latency of one double addition and two
// conversions a step; the passes put the work that does not depend on
// the chain (weights, deviations, products) beside it in the same loop.
FastRawMoments fast_raw_moments(const PowerSpectrum& spectrum, int lo, int hi, const BinTables& tables) {
  FastRawMoments out;
  if (lo > hi) return out;
  const float* p = spectrum.power;
  Work& wk = work;

  // Weight sums. kHz: single plus single. Bark: the exact product p * step
  // plus a single, one rounding of an exact value (test 1).
  float sum_khz = 0, sum_bark = 0;
  bool sum_doubt = false;
  for (int i = lo; i <= hi; ++i) {
    const double raw_bark = static_cast<double>(p[i]) * tables.bin_bark_step[i];
    sum_khz = p[i] + sum_khz;
    const double r = raw_bark + sum_bark;
    sum_doubt = sum_doubt | sfd::may_be_boundary(r);
    sum_bark = static_cast<float>(r);
    wk.raw_weights[i] = _mm_set_pd(raw_bark, p[i]);
    wk.axes[2 * i] = tables.bin_khz[i];
    wk.axes[2 * i + 1] = tables.bin_bark[i];
  }
  bool khz_live = true, bark_live = true;  // still to be computed here
  if (!std::isfinite(sum_khz)) {
    out.khz_settled = false;
    khz_live = false;
  } else if (sum_khz == 0) {
    khz_live = false;  // weights that cancel, or all 0: four zeros
  }
  if (!std::isfinite(sum_bark) || sum_doubt) {
    out.bark_settled = false;
    bark_live = false;
  } else if (sum_bark == 0) {
    bark_live = false;
  }
  if (!khz_live && !bark_live) return out;
  // Both lanes run even when one axis is finished; its lane is ignored.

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
  const __m128d sums = _mm_set_pd(sum_bark, sum_khz);
  __m128i weight_overflow = _mm_setzero_si128();
  __m128i chain_doubt = _mm_setzero_si128();
  __m128 m1 = _mm_setzero_ps();
  for (int i = lo; i <= hi; ++i) {
    const __m128 w = _mm_cvtpd_ps(_mm_div_pd(wk.raw_weights[i], sums));
    weight_overflow = _mm_or_si128(weight_overflow, sfd::not_finite(w));
    store_pair(wk.weights + 2 * i, w);
    const __m128d term = _mm_mul_pd(_mm_cvtps_pd(load_pair(wk.axes + 2 * i)), _mm_cvtps_pd(w));
    m1 = chain_step(term, m1, chain_doubt);
  }

  __m128 central[3];
  central_moments(wk, lo, hi, m1, central, chain_doubt);
  const __m128 m2 = central[0], m3 = central[1], m4 = central[2];

  // A value beyond the singles anywhere stays beyond them to the end of its
  // chain (an infinity or NaN only gives infinities or NaN when added or
  // multiplied), except through the weights, which are checked themselves.
  const int weight_bits = _mm_movemask_ps(_mm_castsi128_ps(weight_overflow));
  if (khz_live) {
    out.khz = {lane(m1, 0), lane(m2, 0), lane(m3, 0), lane(m4, 0)};
    out.khz_settled = (weight_bits & 1) == 0 && lane_clear(chain_doubt, 0) && finite_moments(out.khz);
  }
  if (bark_live) {
    out.bark = {lane(m1, 1), lane(m2, 1), lane(m3, 1), lane(m4, 1)};
    out.bark_settled = (weight_bits & 2) == 0 && lane_clear(chain_doubt, 1) && finite_moments(out.bark);
  }
  return out;
}

FrameMoments fast_moments(const PowerSpectrum& spectrum, int lo, int hi, const BinTables& tables) {
  const FastRawMoments fast = fast_raw_moments(spectrum, lo, hi, tables);
  FrameMoments m;
  m.khz = finish_moments(fast.khz_settled ? fast.khz : moments_khz(spectrum, lo, hi, tables));
  m.bark = finish_moments(fast.bark_settled ? fast.bark : moments_bark(spectrum, lo, hi, tables));
  return m;
}

}  // namespace zuk
