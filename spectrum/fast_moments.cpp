#include "spectrum/fast_moments.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "core/fallback_counts.h"
#include "core/precision.h"
#include "core/simd_level.h"
#include "core/single_from_double.h"
#include "core/single_from_double_avx512.h"

namespace zuk {
namespace {

namespace sfd = single_from_double;

// Working data of the frames' moments, on the stack of each call: never
// allocated, and runs in several threads at once each have their own.
// Lane 0 of each pair is the kHz axis, lane 1 the Bark axis.
template <int Log2>
struct FrameWork {
  static constexpr int SIZE = TransformSizes<Log2>::BIN_TABLE_SIZE;
  __m128d raw_weights[SIZE];  // {p, p * step}: exact in double
  float weights[2 * SIZE];    // {w kHz, w Bark}
};
// Four frames' weight numerators a bin, one frame a lane, as the AVX2 weight
// sums leave them for the AVX2 weights: {p} in singles, {p * step} in
// doubles (exact); and the weights in the order of the chains' registers.
template <int Log2>
struct QuadWork {
  static constexpr int SIZE = TransformSizes<Log2>::BIN_TABLE_SIZE;
  __m256d raw_bark[SIZE];
  alignas(16) float power[4 * SIZE];
  __m128 weights[2][SIZE];  // the weights of frames {0, 1} and {2, 3}: {kHz, Bark, kHz, Bark}
};
struct NoQuadWork {};

template <int Log2, int N>
struct Work {
  float axes[2 * TransformSizes<Log2>::BIN_TABLE_SIZE];  // {bin_khz, bin_bark}, the same for every frame
  FrameWork<Log2> frames[N];
  [[no_unique_address]] std::conditional_t<N == 4, QuadWork<Log2>, NoQuadWork> quad;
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

// The deviation d = x - m1 and its powers t2 = d^2, t3 = d^3, t4 = d^4 of
// the central moments' chains, each a single operation on singles (done in
// singles), for both passes and both levels alike.
struct DeviationPowers {
  __m128 t2, t3, t4;
};

inline DeviationPowers deviation_powers(__m128 x, __m128 m1) {
  const __m128 d = _mm_sub_ps(x, m1);
  const __m128 t2 = _mm_mul_ps(d, d);
  const __m128 t3 = _mm_mul_ps(t2, d);
  return {t2, t3, _mm_mul_ps(t3, d)};
}

bool finite_moments(const RawMoments& r) {
  return std::isfinite(r.m1) && std::isfinite(r.m2) && std::isfinite(r.m3) && std::isfinite(r.m4);
}

template <int N>
void finish_raw(const bool (&khz_live)[N], const bool (&bark_live)[N], const __m128i (&weight_overflow)[N],
                const __m128i (&chain_doubt)[N], const __m128 (&m1)[N], const __m128 (&m2)[N], const __m128 (&m3)[N],
                const __m128 (&m4)[N], FastRawMoments (&out)[N]);

// The second and third passes of 2 K frames with AVX2: the four lanes of a
// register hold {kHz, Bark} of two frames, so one instruction does a step
// of four chains, and K registers run side by side. Every lane's
// operations are the SSE2 passes' own (the same divisions, products, sums
// and roundings), so the values and the doubts are theirs, bit for bit; the
// results go back into the SSE2 passes' per-frame pairs.
//
// The chains themselves step by a fused multiply-add in singles, m =
// fma(x, w, m): the exact y = x * w + m rounded once to single. The double
// sum r = round53(y) is still formed beside the chain, for the watch: when
// r is not a rounding boundary, float(r) = float(y), so the chain holds the
// very single of the SSE2 passes, and it waits for one fused operation a
// step instead of an addition and two conversions.
template <int Log2, int K>
__attribute__((target("avx2,fma"))) void chains_avx2(Work<Log2, 2 * K>& wk, int lo, int hi,
                                                     const __m128d (&sums)[2 * K], __m128i (&weight_overflow)[2 * K],
                                                     __m128i (&chain_doubt)[2 * K], __m128 (&m1)[2 * K],
                                                     __m128 (&m2)[2 * K], __m128 (&m3)[2 * K], __m128 (&m4)[2 * K]) {
  __m256d sums4[K];
  __m128i overflow4[K];
  __m256i lowest_key4[K];
  __m128 c1[K], c2[K], c3[K], c4[K];
  for (int k = 0; k < K; ++k) {
    sums4[k] = _mm256_set_m128d(sums[2 * k + 1], sums[2 * k]);
    overflow4[k] = _mm_setzero_si128();
    lowest_key4[k] = sfd::no_key();
    c1[k] = c2[k] = c3[k] = c4[k] = _mm_setzero_ps();
  }
  // With four frames the weight sums left the weights' numerators one
  // frame a lane: the kHz weights are then one single division for the
  // four frames (a quotient of singles rounded once to double and then to
  // single is the quotient rounded once to single, as 53 >= 2 * 24 + 2),
  // the Bark ones one double division, and the two interleave into the
  // registers' order.
  [[maybe_unused]] __m128 sum_khz4;
  [[maybe_unused]] __m256d sum_bark4;
  if constexpr (K == 2) {
    sum_khz4 = _mm_set_ps(static_cast<float>(sums[3][0]), static_cast<float>(sums[2][0]),
                          static_cast<float>(sums[1][0]), static_cast<float>(sums[0][0]));
    sum_bark4 = _mm256_set_pd(sums[3][1], sums[2][1], sums[1][1], sums[0][1]);
  }
  for (int i = lo; i <= hi; ++i) {
    const __m128 x2s = load_pair(wk.axes + 2 * i);
    const __m128 xs = _mm_movelh_ps(x2s, x2s);
    const __m128d x2 = _mm_cvtps_pd(x2s);
    const __m256d x = _mm256_set_m128d(x2, x2);
    // The weights {kHz, Bark, kHz, Bark} of each register's two frames.
    __m128 w2[K];
    if constexpr (K == 2) {
      const __m128 khz4 = _mm_div_ps(_mm_load_ps(wk.quad.power + 4 * i), sum_khz4);
      const __m128 bark4 = _mm256_cvtpd_ps(_mm256_div_pd(wk.quad.raw_bark[i], sum_bark4));
      w2[0] = _mm_unpacklo_ps(khz4, bark4);
      w2[1] = _mm_unpackhi_ps(khz4, bark4);
    } else {
      for (int k = 0; k < K; ++k) {
        const __m256d raw = _mm256_set_m128d(wk.frames[2 * k + 1].raw_weights[i], wk.frames[2 * k].raw_weights[i]);
        w2[k] = _mm256_cvtpd_ps(_mm256_div_pd(raw, sums4[k]));
      }
    }
#pragma GCC unroll 2
    for (int k = 0; k < K; ++k) {
      const __m128 w = w2[k];
      overflow4[k] = _mm_or_si128(overflow4[k], sfd::not_finite(w));
      if constexpr (K == 2) {
        wk.quad.weights[k][i] = w;
      } else {
        store_pair(wk.frames[2 * k].weights + 2 * i, w);
        store_pair(wk.frames[2 * k + 1].weights + 2 * i, _mm_movehl_ps(w, w));
      }
      // x * w is exact in double: the fused form is the product and the sum.
      sfd::keep_lowest_key(_mm256_fmadd_pd(x, _mm256_cvtps_pd(w), _mm256_cvtps_pd(c1[k])), lowest_key4[k]);
      c1[k] = _mm_fmadd_ps(xs, w, c1[k]);
    }
  }
  for (int i = lo; i <= hi; ++i) {
    const __m128 x2 = load_pair(wk.axes + 2 * i);
    const __m128 x = _mm_movelh_ps(x2, x2);
#pragma GCC unroll 2
    for (int k = 0; k < K; ++k) {
      const auto [t2, t3, t4] = deviation_powers(x, c1[k]);
      __m128 ws;
      if constexpr (K == 2) {
        ws = wk.quad.weights[k][i];
      } else {
        ws =
            _mm_movelh_ps(load_pair(wk.frames[2 * k].weights + 2 * i), load_pair(wk.frames[2 * k + 1].weights + 2 * i));
      }
      const __m256d w = _mm256_cvtps_pd(ws);
      // t * w is exact in double, as x * w above.
      sfd::keep_lowest_key(_mm256_fmadd_pd(_mm256_cvtps_pd(t2), w, _mm256_cvtps_pd(c2[k])), lowest_key4[k]);
      sfd::keep_lowest_key(_mm256_fmadd_pd(_mm256_cvtps_pd(t3), w, _mm256_cvtps_pd(c3[k])), lowest_key4[k]);
      sfd::keep_lowest_key(_mm256_fmadd_pd(_mm256_cvtps_pd(t4), w, _mm256_cvtps_pd(c4[k])), lowest_key4[k]);
      c2[k] = _mm_fmadd_ps(t2, ws, c2[k]);
      c3[k] = _mm_fmadd_ps(t3, ws, c3[k]);
      c4[k] = _mm_fmadd_ps(t4, ws, c4[k]);
    }
  }
  // Back to the per-frame pairs: the first frame of each register in the
  // low lanes, the second in the high ones.
  for (int k = 0; k < K; ++k) {
    const __m256i doubt4 = sfd::doubt_of_lowest(lowest_key4[k]);
    weight_overflow[2 * k] = _mm_move_epi64(overflow4[k]);
    weight_overflow[2 * k + 1] = _mm_srli_si128(overflow4[k], 8);
    chain_doubt[2 * k] = _mm256_castsi256_si128(doubt4);
    chain_doubt[2 * k + 1] = _mm256_extracti128_si256(doubt4, 1);
    m1[2 * k] = c1[k];
    m1[2 * k + 1] = _mm_movehl_ps(c1[k], c1[k]);
    m2[2 * k] = c2[k];
    m2[2 * k + 1] = _mm_movehl_ps(c2[k], c2[k]);
    m3[2 * k] = c3[k];
    m3[2 * k + 1] = _mm_movehl_ps(c3[k], c3[k]);
    m4[2 * k] = c4[k];
    m4[2 * k + 1] = _mm_movehl_ps(c4[k], c4[k]);
  }
}

// chains_avx2 of four frames at AVX-512: the eight lanes {kHz, Bark} of
// the four frames in one register (the chains' singles in eight lanes of
// 256 bits, their double sums in eight of 512), in the order of the two
// AVX2 registers placed side by side. Every lane's operations are
// chains_avx2's own (the same quotients, the same fused steps, the same
// keys), so the singles and the doubts are theirs, bit for bit.
ZUK_AVX512_BEGIN
template <int Log2>
ZUK_AVX512 void chains_avx512(Work<Log2, 4>& wk, int lo, int hi, const __m128d (&sums)[4],
                              __m128i (&weight_overflow)[4], __m128i (&chain_doubt)[4], __m128 (&m1)[4],
                              __m128 (&m2)[4], __m128 (&m3)[4], __m128 (&m4)[4]) {
  // The weights of bin i, {kHz, Bark} of frames 0..3, eight singles apart.
  float* const weights = reinterpret_cast<float*>(wk.quad.weights);
  static_assert(sizeof wk.quad.weights >= 8 * sizeof(float) * TransformSizes<Log2>::BIN_TABLE_SIZE);
  const __m128 sum_khz4 = _mm_set_ps(static_cast<float>(sums[3][0]), static_cast<float>(sums[2][0]),
                                     static_cast<float>(sums[1][0]), static_cast<float>(sums[0][0]));
  const __m256d sum_bark4 = _mm256_set_pd(sums[3][1], sums[2][1], sums[1][1], sums[0][1]);
  // From {kHz 0..3, Bark 0..3} to {kHz 0, Bark 0, kHz 1, Bark 1, ...}.
  const __m256i interleave = _mm256_set_epi32(7, 3, 6, 2, 5, 1, 4, 0);
  __m256i overflow = _mm256_setzero_si256();
  __m512i lowest_key = sfd::no_key_512();
  __m256 c1 = _mm256_setzero_ps(), c2 = c1, c3 = c1, c4 = c1;
  for (int i = lo; i <= hi; ++i) {
    const __m256 xs = _mm256_castpd_ps(_mm256_broadcastsd_pd(_mm_castps_pd(load_pair(wk.axes + 2 * i))));
    const __m512d x = _mm512_cvtps_pd(xs);
    const __m128 khz4 = _mm_div_ps(_mm_load_ps(wk.quad.power + 4 * i), sum_khz4);
    const __m128 bark4 = _mm256_cvtpd_ps(_mm256_div_pd(wk.quad.raw_bark[i], sum_bark4));
    const __m256 w = _mm256_permutevar8x32_ps(_mm256_set_m128(bark4, khz4), interleave);
    overflow = _mm256_or_si256(overflow, sfd::not_finite(w));
    _mm256_storeu_ps(weights + 8 * i, w);
    // x * w is exact in double: the fused form is the product and the sum.
    sfd::keep_lowest_key(_mm512_fmadd_pd(x, _mm512_cvtps_pd(w), _mm512_cvtps_pd(c1)), lowest_key);
    c1 = _mm256_fmadd_ps(xs, w, c1);
  }
  for (int i = lo; i <= hi; ++i) {
    const __m256 x = _mm256_castpd_ps(_mm256_broadcastsd_pd(_mm_castps_pd(load_pair(wk.axes + 2 * i))));
    const __m256 d = _mm256_sub_ps(x, c1);  // deviation_powers() in eight lanes
    const __m256 t2 = _mm256_mul_ps(d, d);
    const __m256 t3 = _mm256_mul_ps(t2, d);
    const __m256 t4 = _mm256_mul_ps(t3, d);
    const __m256 ws = _mm256_loadu_ps(weights + 8 * i);
    const __m512d w = _mm512_cvtps_pd(ws);
    // t * w is exact in double, as x * w above.
    sfd::keep_lowest_key(_mm512_fmadd_pd(_mm512_cvtps_pd(t2), w, _mm512_cvtps_pd(c2)), lowest_key);
    sfd::keep_lowest_key(_mm512_fmadd_pd(_mm512_cvtps_pd(t3), w, _mm512_cvtps_pd(c3)), lowest_key);
    sfd::keep_lowest_key(_mm512_fmadd_pd(_mm512_cvtps_pd(t4), w, _mm512_cvtps_pd(c4)), lowest_key);
    c2 = _mm256_fmadd_ps(t2, ws, c2);
    c3 = _mm256_fmadd_ps(t3, ws, c3);
    c4 = _mm256_fmadd_ps(t4, ws, c4);
  }
  // Back to the per-frame pairs: frame f in lanes 2 f and 2 f + 1 (doubt
  // dwords 4 f .. 4 f + 3).
  const __m512i doubt = _mm512_movm_epi32(sfd::doubt_of_lowest(lowest_key));
  const __m128i overflow_low = _mm256_castsi256_si128(overflow), overflow_high = _mm256_extracti128_si256(overflow, 1);
  weight_overflow[0] = _mm_move_epi64(overflow_low);
  weight_overflow[1] = _mm_srli_si128(overflow_low, 8);
  weight_overflow[2] = _mm_move_epi64(overflow_high);
  weight_overflow[3] = _mm_srli_si128(overflow_high, 8);
  chain_doubt[0] = _mm512_extracti32x4_epi32(doubt, 0);
  chain_doubt[1] = _mm512_extracti32x4_epi32(doubt, 1);
  chain_doubt[2] = _mm512_extracti32x4_epi32(doubt, 2);
  chain_doubt[3] = _mm512_extracti32x4_epi32(doubt, 3);
  const __m256 c[4] = {c1, c2, c3, c4};
  __m128(*const m[4])[4] = {&m1, &m2, &m3, &m4};
  for (int j = 0; j < 4; ++j) {
    const __m128 low = _mm256_castps256_ps128(c[j]), high = _mm256_extractf128_ps(c[j], 1);
    (*m[j])[0] = low;
    (*m[j])[1] = _mm_movehl_ps(low, low);
    (*m[j])[2] = high;
    (*m[j])[3] = _mm_movehl_ps(high, high);
  }
}
ZUK_AVX512_END

// The running weight sums of four frames, one lane a frame.
struct QuadSums {
  __m128 khz, bark;
  __m256i lowest_key;
};

// One bin of the four frames' weight sums, v = {p} of the four frames.
template <int Log2>
__attribute__((target("avx2,fma"))) inline void weight_sum_step(int i, __m128 v, const BinTablesOf<Log2>& tables,
                                                                Work<Log2, 4>& wk, QuadSums& sums) {
  const __m256d raw_bark = _mm256_mul_pd(_mm256_cvtps_pd(v), _mm256_set1_pd(tables.bin_bark_step[i]));
  sums.khz = _mm_add_ps(v, sums.khz);
  sfd::keep_lowest_key(_mm256_add_pd(raw_bark, _mm256_cvtps_pd(sums.bark)), sums.lowest_key);
  sums.bark = _mm_fmadd_ps(v, _mm_set1_ps(tables.bin_bark_step[i]), sums.bark);
  _mm_store_ps(wk.quad.power + 4 * i, v);
  wk.quad.raw_bark[i] = raw_bark;
  wk.axes[2 * i] = tables.bin_khz[i];
  wk.axes[2 * i + 1] = tables.bin_bark[i];
}

// The weight sums of four frames with AVX2, one lane a frame: the very
// operations of the scalar pass (a single addition for kHz; the exact
// double product p * step plus the single, rounded once, for Bark, whose
// chain steps by a fused multiply-add in singles as in chains_avx2). Four
// bins of the four frames come in as one 4 x 4 transpose.
template <int Log2>
__attribute__((target("avx2,fma"))) void weight_sums_avx2(const float* const (&p)[4], int lo, int hi,
                                                          const BinTablesOf<Log2>& tables, Work<Log2, 4>& wk,
                                                          float (&sum_khz)[4], float (&sum_bark)[4],
                                                          bool (&sum_doubt)[4]) {
  QuadSums sums{_mm_setzero_ps(), _mm_setzero_ps(), sfd::no_key()};
  int i = lo;
  for (; i + 3 <= hi; i += 4) {
    __m128 b0 = _mm_loadu_ps(p[0] + i), b1 = _mm_loadu_ps(p[1] + i);
    __m128 b2 = _mm_loadu_ps(p[2] + i), b3 = _mm_loadu_ps(p[3] + i);
    _MM_TRANSPOSE4_PS(b0, b1, b2, b3);  // now bj holds bin i + j of the four frames
    weight_sum_step(i, b0, tables, wk, sums);
    weight_sum_step(i + 1, b1, tables, wk, sums);
    weight_sum_step(i + 2, b2, tables, wk, sums);
    weight_sum_step(i + 3, b3, tables, wk, sums);
  }
  for (; i <= hi; ++i) weight_sum_step(i, _mm_set_ps(p[3][i], p[2][i], p[1][i], p[0][i]), tables, wk, sums);
  _mm_storeu_ps(sum_khz, sums.khz);
  _mm_storeu_ps(sum_bark, sums.bark);
  alignas(32) std::int64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sfd::doubt_of_lowest(sums.lowest_key));
  for (int f = 0; f < 4; ++f) sum_doubt[f] = lanes[f] != 0;
}

// The raw moments of N frames (1, 2 or 4) over the same bins. Each frame's
// chains are the single frame's, step for step; with two frames the two
// sets of chains are independent and run side by side in each pass, so
// one frame's steps fill the latency of the other's; four frames do so
// with AVX2 (weight sums one frame a lane, the chains two frames a
// register).
template <int Log2, int N>
void raw_moments(const PowerSpectrumOf<Log2>* const (&spectra)[N], int lo, int hi, const BinTablesOf<Log2>& tables,
                 FastRawMoments (&out)[N]) {
  for (FastRawMoments& o : out) o = FastRawMoments{};
  if (lo > hi) return;
  Work<Log2, N> wk;  // bins lo..hi are written before they are read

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
  // One level for the whole call: with four frames the AVX2 passes hand
  // each other their own arrays.
  const SimdLevel level = simd_level();
  const bool avx2 = level >= SimdLevel::AVX2;
  bool summed = false;
  if constexpr (N == 4) {
    if (avx2) {
      weight_sums_avx2(p, lo, hi, tables, wk, sum_khz, sum_bark, sum_doubt);
      summed = true;
    }
  }
  for (int i = lo; i <= hi && !summed; ++i) {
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
  __m128 m2[N], m3[N], m4[N];
  for (int f = 0; f < N; ++f) {
    sums[f] = _mm_set_pd(sum_bark[f], sum_khz[f]);
    weight_overflow[f] = _mm_setzero_si128();
    chain_doubt[f] = _mm_setzero_si128();
    m1[f] = _mm_setzero_ps();
    m2[f] = m3[f] = m4[f] = _mm_setzero_ps();
  }
  if constexpr (N == 4) {
    if (level == SimdLevel::AVX512) {
      chains_avx512<Log2>(wk, lo, hi, sums, weight_overflow, chain_doubt, m1, m2, m3, m4);
      finish_raw<N>(khz_live, bark_live, weight_overflow, chain_doubt, m1, m2, m3, m4, out);
      return;
    }
  }
  if constexpr (N % 2 == 0) {
    if (avx2) {
      chains_avx2<Log2, N / 2>(wk, lo, hi, sums, weight_overflow, chain_doubt, m1, m2, m3, m4);
      finish_raw<N>(khz_live, bark_live, weight_overflow, chain_doubt, m1, m2, m3, m4, out);
      return;
    }
  }
  for (int i = lo; i <= hi; ++i) {
    const __m128d x = _mm_cvtps_pd(load_pair(wk.axes + 2 * i));
#pragma GCC unroll 2
    for (int f = 0; f < N; ++f) {
      FrameWork<Log2>& fw = wk.frames[f];
      const __m128 w = _mm_cvtpd_ps(_mm_div_pd(fw.raw_weights[i], sums[f]));
      weight_overflow[f] = _mm_or_si128(weight_overflow[f], sfd::not_finite(w));
      store_pair(fw.weights + 2 * i, w);
      m1[f] = chain_step(_mm_mul_pd(x, _mm_cvtps_pd(w)), m1[f], chain_doubt[f]);
    }
  }

  // The central moments' chains: m = t * w + m for t = d^2, d^3, d^4
  // (deviation_powers), t * w exact.
  for (int i = lo; i <= hi; ++i) {
    const __m128 x = load_pair(wk.axes + 2 * i);
#pragma GCC unroll 2
    for (int f = 0; f < N; ++f) {
      const auto [t2, t3, t4] = deviation_powers(x, m1[f]);
      const __m128d w = _mm_cvtps_pd(load_pair(wk.frames[f].weights + 2 * i));
      m2[f] = chain_step(_mm_mul_pd(_mm_cvtps_pd(t2), w), m2[f], chain_doubt[f]);
      m3[f] = chain_step(_mm_mul_pd(_mm_cvtps_pd(t3), w), m3[f], chain_doubt[f]);
      m4[f] = chain_step(_mm_mul_pd(_mm_cvtps_pd(t4), w), m4[f], chain_doubt[f]);
    }
  }

  finish_raw<N>(khz_live, bark_live, weight_overflow, chain_doubt, m1, m2, m3, m4, out);
}

// The raw moments of each live axis, settled when no step was in doubt.
// A value beyond the singles anywhere stays beyond them to the end of its
// chain (an infinity or NaN only gives infinities or NaN when added or
// multiplied), except through the weights, which are checked themselves.
template <int N>
void finish_raw(const bool (&khz_live)[N], const bool (&bark_live)[N], const __m128i (&weight_overflow)[N],
                const __m128i (&chain_doubt)[N], const __m128 (&m1)[N], const __m128 (&m2)[N], const __m128 (&m3)[N],
                const __m128 (&m4)[N], FastRawMoments (&out)[N]) {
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
// conversions a step (one fused multiply-add with AVX2); the passes put the work that does not depend on
// the chain (weights, deviations, products) beside it in the same loop.
template <int Log2>
FastRawMoments fast_raw_moments(const PowerSpectrumOf<Log2>& spectrum, int lo, int hi,
                                const BinTablesOf<Log2>& tables) {
  const PowerSpectrumOf<Log2>* const spectra[1] = {&spectrum};
  FastRawMoments out[1];
  raw_moments<Log2, 1>(spectra, lo, hi, tables, out);
  return out[0];
}

template <int Log2>
FastRawMomentsPair fast_raw_moments_pair(const PowerSpectrumOf<Log2>& first, const PowerSpectrumOf<Log2>& second,
                                         int lo, int hi, const BinTablesOf<Log2>& tables) {
  const PowerSpectrumOf<Log2>* const spectra[2] = {&first, &second};
  FastRawMoments out[2];
  raw_moments<Log2, 2>(spectra, lo, hi, tables, out);
  return {out[0], out[1]};
}

template <int Log2>
FastRawMomentsQuad fast_raw_moments_quad(const PowerSpectrumOf<Log2>* const (&spectra)[4], int lo, int hi,
                                         const BinTablesOf<Log2>& tables) {
  FastRawMomentsQuad out;
  if (simd_level() >= SimdLevel::AVX2) {
    raw_moments<Log2, 4>(spectra, lo, hi, tables, out.frames);
    return out;
  }
  // With SSE2 the chains of four frames at once do not fit the registers:
  // two pairs are faster.
  for (int half = 0; half < 2; ++half) {
    const PowerSpectrumOf<Log2>* const two[2] = {spectra[2 * half], spectra[2 * half + 1]};
    FastRawMoments pair[2];
    raw_moments<Log2, 2>(two, lo, hi, tables, pair);
    out.frames[2 * half] = pair[0];
    out.frames[2 * half + 1] = pair[1];
  }
  return out;
}

template <int Log2>
FrameMoments settle_moments(const FastRawMoments& fast, const PowerSpectrumOf<Log2>& spectrum, int lo, int hi,
                            const BinTablesOf<Log2>& tables) {
  if (!fast.khz_settled) count_fallback(Fallback::MOMENTS_KHZ);
  FrameMoments m;
  m.khz = finish_moments(fast.khz_settled ? fast.khz : moments_khz(spectrum, lo, hi, tables));
  if (!fast.bark_settled) count_fallback(Fallback::MOMENTS_BARK);
  m.bark = finish_moments(fast.bark_settled ? fast.bark : moments_bark(spectrum, lo, hi, tables));
  return m;
}

template <int Log2>
FrameMoments fast_moments(const PowerSpectrumOf<Log2>& spectrum, int lo, int hi, const BinTablesOf<Log2>& tables) {
  return settle_moments(fast_raw_moments(spectrum, lo, hi, tables), spectrum, lo, hi, tables);
}

template FastRawMoments fast_raw_moments(const PowerSpectrumOf<10>&, int, int, const BinTablesOf<10>&);
template FastRawMoments fast_raw_moments(const PowerSpectrumOf<11>&, int, int, const BinTablesOf<11>&);
template FastRawMoments fast_raw_moments(const PowerSpectrumOf<12>&, int, int, const BinTablesOf<12>&);
template FastRawMomentsPair fast_raw_moments_pair(const PowerSpectrumOf<10>&, const PowerSpectrumOf<10>&, int, int,
                                                  const BinTablesOf<10>&);
template FastRawMomentsPair fast_raw_moments_pair(const PowerSpectrumOf<11>&, const PowerSpectrumOf<11>&, int, int,
                                                  const BinTablesOf<11>&);
template FastRawMomentsPair fast_raw_moments_pair(const PowerSpectrumOf<12>&, const PowerSpectrumOf<12>&, int, int,
                                                  const BinTablesOf<12>&);
template FastRawMomentsQuad fast_raw_moments_quad(const PowerSpectrumOf<10>* const (&)[4], int, int,
                                                  const BinTablesOf<10>&);
template FastRawMomentsQuad fast_raw_moments_quad(const PowerSpectrumOf<11>* const (&)[4], int, int,
                                                  const BinTablesOf<11>&);
template FastRawMomentsQuad fast_raw_moments_quad(const PowerSpectrumOf<12>* const (&)[4], int, int,
                                                  const BinTablesOf<12>&);
template FrameMoments settle_moments(const FastRawMoments&, const PowerSpectrumOf<10>&, int, int,
                                     const BinTablesOf<10>&);
template FrameMoments settle_moments(const FastRawMoments&, const PowerSpectrumOf<11>&, int, int,
                                     const BinTablesOf<11>&);
template FrameMoments settle_moments(const FastRawMoments&, const PowerSpectrumOf<12>&, int, int,
                                     const BinTablesOf<12>&);
template FrameMoments fast_moments(const PowerSpectrumOf<10>&, int, int, const BinTablesOf<10>&);
template FrameMoments fast_moments(const PowerSpectrumOf<11>&, int, int, const BinTablesOf<11>&);
template FrameMoments fast_moments(const PowerSpectrumOf<12>&, int, int, const BinTablesOf<12>&);

}  // namespace zuk
