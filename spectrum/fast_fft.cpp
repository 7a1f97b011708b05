#include "spectrum/fast_fft.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <cstring>

#include "core/fallback_counts.h"
#include "core/precision.h"
#include "core/simd_level.h"
#include "core/single_from_double.h"
#include "core/single_from_double_avx512.h"

namespace zuk {
namespace {

namespace sfd = single_from_double;

// Complex values of the inner transform, and half of them.
template <int Log2>
inline constexpr int POINTS_OF = TransformSizes<Log2>::BIN_COUNT;
template <int Log2>
inline constexpr int HALF_OF = POINTS_OF<Log2> / 2;

// The twiddles of every stage and of the unpacking pass, by the very
// recurrence of complex_fft and real_fft (same constants, same order of
// rotations), so every value is the reference's, bit for bit. The pairs
// are the SIMD forms {wr, wr} and {-wi, wi}: re*wr + im*(-wi) is the
// reference's re*wr - im*wi exactly (negation is exact, and a - b is
// a + (-b)).
template <int Log2>
struct Tables {
  static constexpr int POINTS = POINTS_OF<Log2>;
  static constexpr int HALF = HALF_OF<Log2>;
  int source[POINTS];                                  // after bit reversal, complex value i is input value source[i]
  __m128d wr2[POINTS], wi2[POINTS];                    // stage of span le2, twiddle index u: entry le2 + u
  __m128d unpack_wr2[HALF + 1], unpack_wi2[HALF + 1];  // entry k = 1..HALF
  // For the AVX2 bound: {|wr|, |wr|}, indexed as the pairs above.
  __m128d wr_magnitude2[POINTS];
  __m128d unpack_wr_magnitude2[HALF + 1];

  Tables() {
    // The reversed counter of complex_fft applied to the positions.
    for (int i = 0; i < POINTS; ++i) source[i] = i;
    int r = 0;
    for (int i = 0; i <= POINTS - 2; ++i) {
      if (i < r) {
        const int t = source[i];
        source[i] = source[r];
        source[r] = t;
      }
      r = next_reversed(r, POINTS);
    }

    double theta = to_double(TWO_PI_EXT);
    int le = 1;
    for (int stage = 1; stage <= TransformSizes<Log2>::COMPLEX_FFT_LOG2; ++stage) {
      const int le2 = le;
      le *= 2;
      theta = to_double(ext(theta) / 2);
      double w_re = 1, w_im = 0;
      const double cs = to_double(std::cos(ext(theta)));
      const double sn = to_double(-std::sin(ext(theta)));
      for (int u = 0; u < le2; ++u) {
        set(wr2[le2 + u], wi2[le2 + u], w_re, w_im);
        wr_magnitude2[le2 + u] = _mm_set1_pd(std::fabs(w_re));
        rotate_twiddle(w_re, w_im, cs, sn);
      }
    }

    double w_re = 1, w_im = 0;
    const double cs = to_double(std::cos(PI_EXT / POINTS));
    const double sn = to_double(-std::sin(PI_EXT / POINTS));
    unpack_wr2[0] = unpack_wi2[0] = _mm_setzero_pd();
    unpack_wr_magnitude2[0] = _mm_setzero_pd();
    for (int k = 1; k <= HALF; ++k) {
      rotate_twiddle(w_re, w_im, cs, sn);
      set(unpack_wr2[k], unpack_wi2[k], w_re, w_im);
      unpack_wr_magnitude2[k] = _mm_set1_pd(std::fabs(w_re));
    }
  }

  static void set(__m128d& re2, __m128d& im2, double w_re, double w_im) {
    re2 = _mm_set1_pd(w_re);
    im2 = _mm_set_pd(w_im, -w_im);
  }
};

template <int Log2>
const Tables<Log2>& tables() {
  static const Tables<Log2> t;
  return t;
}

// Work arrays of one transform, on the caller's stack: never allocated,
// and runs in several threads at once each have their own.
template <int Log2>
struct Work {
  alignas(16) float input[2 * POINTS_OF<Log2>];
  alignas(64) float a[2 * POINTS_OF<Log2>];
  alignas(64) float b[2 * POINTS_OF<Log2>];
  alignas(32) float h1s[2 * HALF_OF<Log2>];  // unpack_avx2's halves
  alignas(32) float h2s[2 * HALF_OF<Log2>];
};

inline __m128 load_pair(const float* p) {
  return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

inline void store_pair(float* p, __m128 x) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(x)); }

inline __m128 two_pairs(const float* low, const float* high) {
  return _mm_castsi128_ps(_mm_unpacklo_epi64(_mm_castps_si128(load_pair(low)), _mm_castps_si128(load_pair(high))));
}

// (re, im) of one complex value times the twiddle, as the reference's
// (re*wr - im*wi, im*wr + re*wi): lanes 0 and 1 of the result. Two rounded
// products per lane, so the bound is 2^-49 times their magnitudes' sum.
inline __m128 twiddled(__m128d c, __m128d wr2, __m128d wi2, __m128i& differ) {
  const __m128d a = _mm_mul_pd(c, wr2);
  const __m128d b = _mm_mul_pd(_mm_shuffle_pd(c, c, 1), wi2);
  const __m128d bound = _mm_mul_pd(_mm_add_pd(sfd::magnitude(a), sfd::magnitude(b)), _mm_set1_pd(sfd::TWO_PARTS));
  return sfd::narrow(_mm_add_pd(a, b), bound, differ);
}

// Bit reversal and the first stage, whose twiddle is (1, 0): tr = re - im*0
// and ti = im + re*0 are single operations (exact products), so they are
// done in singles; the signed zeros and NaN come out as the reference's.
//
// When the second half of the complex input is all +0 (a frame of at most
// POINTS samples, the rest zero-filled), every pair's second value is +0
// (bit reversal pairs value i with i + POINTS / 2): its twiddled value is
// +0 + (+0)*(-0) = +0, so the sum is p + (+0) (which makes -0 into +0, as
// the reference does) and the difference p - (+0) = p. Only the first half
// of x is read then: the second need not be filled.
template <int Log2>
void first_stage(const float* x, float* out, bool second_half_zero) {
  constexpr int POINTS = POINTS_OF<Log2>;
  const Tables<Log2>& t = tables<Log2>();
  if (second_half_zero) {
    const __m128 zero = _mm_setzero_ps();
    for (int j = 0; j < POINTS; j += 4) {
      const __m128 p = two_pairs(x + 2 * t.source[j], x + 2 * t.source[j + 2]);
      const __m128 sum = _mm_add_ps(p, zero);
      _mm_store_ps(out + 2 * j, _mm_movelh_ps(sum, p));
      _mm_store_ps(out + 2 * j + 4, _mm_movehl_ps(p, sum));
    }
    return;
  }
  const __m128 zero_factors = _mm_set_ps(0.0f, -0.0f, 0.0f, -0.0f);  // re + im*(-0) = re - im*0
  for (int j = 0; j < POINTS; j += 4) {
    const __m128 p = two_pairs(x + 2 * t.source[j], x + 2 * t.source[j + 2]);
    const __m128 q = two_pairs(x + 2 * t.source[j + 1], x + 2 * t.source[j + 3]);
    const __m128 tw = _mm_add_ps(q, _mm_mul_ps(_mm_shuffle_ps(q, q, _MM_SHUFFLE(2, 3, 0, 1)), zero_factors));
    const __m128 sum = _mm_add_ps(p, tw);
    const __m128 difference = _mm_sub_ps(p, tw);
    _mm_store_ps(out + 2 * j, _mm_movelh_ps(sum, difference));
    _mm_store_ps(out + 2 * j + 4, _mm_movehl_ps(difference, sum));
  }
}

// One stage of span le2 >= 2 from `from` into `to`; returns false when a
// product was too close to a rounding boundary of the singles.
template <int Log2>
bool stage(const float* from, float* to, int le2) {
  constexpr int POINTS = POINTS_OF<Log2>;
  const Tables<Log2>& t = tables<Log2>();
  __m128i differ = _mm_setzero_si128();
  const int le = 2 * le2;
  for (int block = 0; block < POINTS; block += le) {
    for (int u = 0; u < le2; u += 2) {
      const int p = block + u, q = p + le2;
      const __m128 xq = _mm_load_ps(from + 2 * q);
      const __m128 xp = _mm_load_ps(from + 2 * p);
      const __m128 t0 = twiddled(_mm_cvtps_pd(xq), t.wr2[le2 + u], t.wi2[le2 + u], differ);
      const __m128 t1 = twiddled(_mm_cvtps_pd(_mm_movehl_ps(xq, xq)), t.wr2[le2 + u + 1], t.wi2[le2 + u + 1], differ);
      const __m128 tw = _mm_movelh_ps(t0, t1);
      _mm_store_ps(to + 2 * q, _mm_sub_ps(xp, tw));
      _mm_store_ps(to + 2 * p, _mm_add_ps(xp, tw));
    }
  }
  return sfd::all_clear(differ);
}

// The same with four doubles a register: two butterflies' (re, im) at
// once. The twiddle pairs of u and u + 1 lie next to each other.
//
// Fewer operations than the SSE2 form, for the same check: r = c*wr + b is
// one fused operation, which rounds once where the SSE2 form rounds c*wr
// first, so r may differ from it in its last place but is off the exact
// value by less still; the parts' magnitudes |c||wr| + |b| come from one
// fused operation over a table of |wr|, with |b| = |swap c||wi| rounded,
// and the bound is 2^-49 times them (the roundings of b and of the sum
// each move it by at most 2^-53 of itself, which the bound's margin
// covers); the ends r - bound and -r - bound are narrow()'s, each one fused
// operation with the factor 2^-49, which is exact. The two ends agree
// when their singles are each other's negatives, that is when their sum is
// +0 (a sum of singles is exact whenever it is 0; NaN or an infinity
// against its negative gives NaN, which is flagged). So where the check
// passes, the single is the reference's as before.
struct TwiddlePairs {
  __m256d wr2, wi2, wr_magnitude2;
};

struct TwiddleEnds {
  __m128 lo, minus_hi;  // float(r - bound), float(-r - bound)
};

__attribute__((target("avx2,fma"))) inline TwiddleEnds twiddle_ends(__m256d c, const TwiddlePairs& w) {
  const __m256d scale = _mm256_set1_pd(sfd::TWO_PARTS);
  const __m256d b = _mm256_mul_pd(_mm256_permute_pd(c, 0x5), w.wi2);
  const __m256d r = _mm256_fmadd_pd(c, w.wr2, b);
  const __m256d parts = _mm256_fmadd_pd(sfd::magnitude(c), w.wr_magnitude2, sfd::magnitude(b));
  return {_mm256_cvtpd_ps(_mm256_fnmadd_pd(parts, scale, r)), _mm256_cvtpd_ps(_mm256_fnmsub_pd(parts, scale, r))};
}

__attribute__((target("avx2,fma"))) inline __m128 twiddled(__m256d c, const TwiddlePairs& w, __m128i& differ) {
  const TwiddleEnds ends = twiddle_ends(c, w);
  differ = _mm_or_si128(differ, _mm_castps_si128(_mm_add_ps(ends.lo, ends.minus_hi)));
  return ends.lo;
}

__attribute__((target("avx2"))) inline __m256d twiddle_pairs(const __m128d* pairs) {
  return _mm256_loadu_pd(reinterpret_cast<const double*>(pairs));
}

// The pairs of entries i and i + 1 of a table set.
__attribute__((target("avx2"))) inline TwiddlePairs twiddle_pairs(const __m128d* wr2, const __m128d* wi2,
                                                                  const __m128d* wr_magnitude2, int i) {
  return {twiddle_pairs(wr2 + i), twiddle_pairs(wi2 + i), twiddle_pairs(wr_magnitude2 + i)};
}

// stage() with four doubles a register.
template <int Log2>
__attribute__((target("avx2,fma"))) bool stage_avx2(const float* from, float* to, int le2) {
  constexpr int POINTS = POINTS_OF<Log2>;
  const Tables<Log2>& t = tables<Log2>();
  const int le = 2 * le2;
  if (le2 >= 4) {
    // Four butterflies at a time where a block holds them: their sums,
    // differences and the checks' sums in eight singles a register.
    __m256 differ8 = _mm256_setzero_ps();
    for (int block = 0; block < POINTS; block += le) {
      for (int u = 0; u < le2; u += 4) {
        const int p = block + u, q = p + le2;
        const TwiddleEnds low = twiddle_ends(_mm256_cvtps_pd(_mm_load_ps(from + 2 * q)),
                                             twiddle_pairs(t.wr2, t.wi2, t.wr_magnitude2, le2 + u));
        const TwiddleEnds high = twiddle_ends(_mm256_cvtps_pd(_mm_load_ps(from + 2 * q + 4)),
                                              twiddle_pairs(t.wr2, t.wi2, t.wr_magnitude2, le2 + u + 2));
        const __m256 tw = _mm256_set_m128(high.lo, low.lo);
        differ8 = _mm256_or_ps(differ8, _mm256_add_ps(tw, _mm256_set_m128(high.minus_hi, low.minus_hi)));
        const __m256 xp = _mm256_load_ps(from + 2 * p);
        _mm256_store_ps(to + 2 * q, _mm256_sub_ps(xp, tw));
        _mm256_store_ps(to + 2 * p, _mm256_add_ps(xp, tw));
      }
    }
    const __m256i bits = _mm256_castps_si256(differ8);
    return _mm256_testz_si256(bits, bits) != 0;
  }
  __m128i differ = _mm_setzero_si128();
  for (int block = 0; block < POINTS; block += le) {
    for (int u = 0; u < le2; u += 2) {
      const int p = block + u, q = p + le2;
      const __m128 tw = twiddled(_mm256_cvtps_pd(_mm_load_ps(from + 2 * q)),
                                 twiddle_pairs(t.wr2, t.wi2, t.wr_magnitude2, le2 + u), differ);
      const __m128 xp = _mm_load_ps(from + 2 * p);
      _mm_store_ps(to + 2 * q, _mm_sub_ps(xp, tw));
      _mm_store_ps(to + 2 * p, _mm_add_ps(xp, tw));
    }
  }
  return sfd::all_clear(differ);
}

// The AVX-512 stages of span 4 and more (span 2 has its own, below): four
// butterflies' (re, im) in the eight doubles of a register, eight
// butterflies a step where the span allows. Each lane's operations are twiddle_ends()' own, the same fused
// operations on the same operands (the twiddle tables are read four
// entries at once), so r, its bound and both ends are the AVX2 form's bit
// for bit, and the check (the ends' singles summing to +0) is the same
// argument. Only the number of instructions changes: the singles of eight
// butterflies' sums and differences in one register, and the checks'
// sums gathered by one three-way OR.
ZUK_AVX512_BEGIN

struct TwiddleEnds4 {
  __m256 lo, minus_hi;  // float(r - bound), float(-r - bound) of four complex values
};

ZUK_AVX512 inline TwiddleEnds4 twiddle_ends(__m512d c, __m512d wr, __m512d wi, __m512d wr_magnitude) {
  const __m512d scale = _mm512_set1_pd(sfd::TWO_PARTS);
  const __m512d b = _mm512_mul_pd(_mm512_permute_pd(c, 0x55), wi);  // (im, re) of each value times wi
  const __m512d r = _mm512_fmadd_pd(c, wr, b);
  // _mm512_abs_pd clears the sign bit, as magnitude() does.
  const __m512d parts = _mm512_fmadd_pd(_mm512_abs_pd(c), wr_magnitude, _mm512_abs_pd(b));
  return {_mm512_cvtpd_ps(_mm512_fnmadd_pd(parts, scale, r)), _mm512_cvtpd_ps(_mm512_fnmsub_pd(parts, scale, r))};
}

// With the twiddle pairs of entries i .. i + 3 of a table set.
ZUK_AVX512 inline TwiddleEnds4 twiddle_ends(__m512d c, const __m128d* wr2, const __m128d* wi2,
                                            const __m128d* wr_magnitude2, int i) {
  return twiddle_ends(c, _mm512_loadu_pd(reinterpret_cast<const double*>(wr2 + i)),
                      _mm512_loadu_pd(reinterpret_cast<const double*>(wi2 + i)),
                      _mm512_loadu_pd(reinterpret_cast<const double*>(wr_magnitude2 + i)));
}

// Differ bits | (a.lo + a.minus_hi) | (b.lo + b.minus_hi).
ZUK_AVX512 inline __m256 gather_differ(__m256 differ, const TwiddleEnds4& a, const TwiddleEnds4& b) {
  return _mm256_castsi256_ps(_mm256_ternarylogic_epi32(_mm256_castps_si256(differ),
                                                       _mm256_castps_si256(_mm256_add_ps(a.lo, a.minus_hi)),
                                                       _mm256_castps_si256(_mm256_add_ps(b.lo, b.minus_hi)), 0xFE));
}

ZUK_AVX512 inline __m512d entries_2_and_3(const __m128d* table) {
  return _mm512_broadcast_f64x4(_mm256_loadu_pd(reinterpret_cast<const double*>(table + 2)));
}

// The stage of span 2: blocks of four complex values (p, p + 1, q, q + 1),
// eight butterflies (four blocks) a step. The q values are gathered into
// one register of eight, the p values into another, by permutations of
// whole complex values (exact), and put back the same way; the twiddles
// are entries 2 and 3 in every block.
ZUK_AVX512 bool stage2_avx512(const float* from, float* to, const __m128d* wr2, const __m128d* wi2,
                              const __m128d* wr_magnitude2, int points) {
  const __m512d wr = entries_2_and_3(wr2), wi = entries_2_and_3(wi2), wr_magnitude = entries_2_and_3(wr_magnitude2);
  const __m512i p_of = _mm512_set_epi64(13, 12, 9, 8, 5, 4, 1, 0);
  const __m512i q_of = _mm512_set_epi64(15, 14, 11, 10, 7, 6, 3, 2);
  const __m512i first_back = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);  // blocks 0, 1 from p', q'
  const __m512i second_back = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
  __m256 differ = _mm256_setzero_ps();
  for (int block = 0; block < points; block += 16) {
    const __m512d a = _mm512_castps_pd(_mm512_load_ps(from + 2 * block));
    const __m512d b = _mm512_castps_pd(_mm512_load_ps(from + 2 * block + 16));
    const __m512 xp = _mm512_castpd_ps(_mm512_permutex2var_pd(a, p_of, b));
    const __m512 xq = _mm512_castpd_ps(_mm512_permutex2var_pd(a, q_of, b));
    const TwiddleEnds4 low = twiddle_ends(_mm512_cvtps_pd(_mm512_castps512_ps256(xq)), wr, wi, wr_magnitude);
    const TwiddleEnds4 high = twiddle_ends(_mm512_cvtps_pd(_mm512_extractf32x8_ps(xq, 1)), wr, wi, wr_magnitude);
    differ = gather_differ(differ, low, high);
    const __m512 tw = _mm512_insertf32x8(_mm512_castps256_ps512(low.lo), high.lo, 1);
    const __m512d sum = _mm512_castps_pd(_mm512_add_ps(xp, tw));
    const __m512d difference = _mm512_castps_pd(_mm512_sub_ps(xp, tw));
    _mm512_store_ps(to + 2 * block, _mm512_castpd_ps(_mm512_permutex2var_pd(sum, first_back, difference)));
    _mm512_store_ps(to + 2 * block + 16, _mm512_castpd_ps(_mm512_permutex2var_pd(sum, second_back, difference)));
  }
  const __m256i bits = _mm256_castps_si256(differ);
  return _mm256_testz_si256(bits, bits) != 0;
}

template <int Log2>
ZUK_AVX512 bool stage_avx512(const float* from, float* to, int le2) {
  constexpr int POINTS = POINTS_OF<Log2>;
  const Tables<Log2>& t = tables<Log2>();
  const int le = 2 * le2;
  __m256 differ = _mm256_setzero_ps();
  if (le2 >= 8) {
    for (int block = 0; block < POINTS; block += le) {
      for (int u = 0; u < le2; u += 8) {
        const int p = block + u, q = p + le2;
        const __m512 xq = _mm512_load_ps(from + 2 * q);
        const TwiddleEnds4 low = twiddle_ends(_mm512_cvtps_pd(_mm512_castps512_ps256(xq)), t.wr2, t.wi2,
                                              t.wr_magnitude2, le2 + u);
        const TwiddleEnds4 high = twiddle_ends(_mm512_cvtps_pd(_mm512_extractf32x8_ps(xq, 1)), t.wr2, t.wi2,
                                               t.wr_magnitude2, le2 + u + 4);
        differ = gather_differ(differ, low, high);
        const __m512 tw = _mm512_insertf32x8(_mm512_castps256_ps512(low.lo), high.lo, 1);
        const __m512 xp = _mm512_load_ps(from + 2 * p);
        _mm512_store_ps(to + 2 * q, _mm512_sub_ps(xp, tw));
        _mm512_store_ps(to + 2 * p, _mm512_add_ps(xp, tw));
      }
    }
  } else {
    for (int block = 0; block < POINTS; block += le) {
      for (int u = 0; u < le2; u += 4) {
        const int p = block + u, q = p + le2;
        const TwiddleEnds4 ends =
            twiddle_ends(_mm512_cvtps_pd(_mm256_load_ps(from + 2 * q)), t.wr2, t.wi2, t.wr_magnitude2, le2 + u);
        differ = _mm256_or_ps(differ, _mm256_add_ps(ends.lo, ends.minus_hi));
        const __m256 xp = _mm256_load_ps(from + 2 * p);
        _mm256_store_ps(to + 2 * q, _mm256_sub_ps(xp, ends.lo));
        _mm256_store_ps(to + 2 * p, _mm256_add_ps(xp, ends.lo));
      }
    }
  }
  const __m256i bits = _mm256_castps_si256(differ);
  return _mm256_testz_si256(bits, bits) != 0;
}
ZUK_AVX512_END

// The exact fallback, one butterfly at a time.
//
// The reference is expressible butterfly by butterfly. complex_fft's stage
// of span le2 is the butterflies (p, p + le2) with twiddle index u = p mod
// le; each reads its own two values and writes only them (butterfly() in
// spectrum/fft.h), and the pairs of one stage cover every position once.
// So the values a stage stores are, butterfly by butterfly, butterfly() of
// the values the stage before stored and of that index's twiddle, in
// whatever order they are formed. real_fft's unpacking pass likewise: step
// k reads and writes only Z[k] and Z[n - k] (unpack_step()), and the pairs
// {k, n - k} of steps 1 .. half are disjoint (k < n - k but at k = half,
// a single value, where the step's second write stands), so each step
// reads Z as the inner transform left it.
//
// The fast transform keeps every stage's stored singles in their own array
// (from, then to), in the reference's positions, and the inner transform's
// result Z apart from the output. So, by induction over the stages: when
// `from` holds the reference's singles after stage s - 1, and each
// butterfly of stage s is either settled by a check (its singles proven
// the reference's) or formed by butterfly() itself on the same four
// singles and the same twiddle (the tables' doubles are the reference's
// recurrence, bit for bit; wi is read from the pair's upper lane, where it
// is not negated), `to` holds the reference's singles after stage s. A
// stage whose check failed is therefore not handed wholly to the reference
// and neither is the frame: settle_stage() forms the stage again from
// `from`, deciding each butterfly anew, and the stages after it go on
// fast from its exact result. The first stage has exact products (twiddle
// (1, 0)) and never fails; the unpacking pass is settled the same way by
// settle_unpack(), from Z.
//
// settle_stage() checks with twiddled(), the SSE2 test, whatever the
// level: each level's test is proven on its own, and a butterfly settled
// by one test needs no other. A settled butterfly's sums and differences
// are single operations on singles, the reference's singles as in every
// stage (extended carries more than twice single's precision plus two
// bits, so its rounding to single is the single operation's); the halves
// of settle_unpack() are the reference's, as unpack() says. Every single
// of the stage is written anew (the failed pass's unproven singles are all
// overwritten), so no value of the level's pass survives into the result
// unchecked. Only butterflies whose own check fails reach the extended
// arithmetic, and they are few even in the inputs built for it.

// The reference's twiddle of table entry i.
inline double twiddle_re(const __m128d* wr2, int i) { return _mm_cvtsd_f64(wr2[i]); }
inline double twiddle_im(const __m128d* wi2, int i) { return _mm_cvtsd_f64(_mm_unpackhi_pd(wi2[i], wi2[i])); }

// The stage of span le2 >= 2 from `from` into `to`, every butterfly exact.
template <int Log2>
void settle_stage(const float* from, float* to, int le2) {
  constexpr int POINTS = POINTS_OF<Log2>;
  const Tables<Log2>& t = tables<Log2>();
  const int le = 2 * le2;
  for (int block = 0; block < POINTS; block += le) {
    for (int u = 0; u < le2; ++u) {
      const int p = block + u, q = p + le2;
      __m128i differ = _mm_setzero_si128();
      const __m128 tw = twiddled(_mm_cvtps_pd(load_pair(from + 2 * q)), t.wr2[le2 + u], t.wi2[le2 + u], differ);
      if (sfd::all_clear(differ)) {
        const __m128 xp = load_pair(from + 2 * p);
        store_pair(to + 2 * q, _mm_sub_ps(xp, tw));
        store_pair(to + 2 * p, _mm_add_ps(xp, tw));
        continue;
      }
      const ButterflyOut out = butterfly(from[2 * p], from[2 * p + 1], from[2 * q], from[2 * q + 1],
                                         twiddle_re(t.wr2, le2 + u), twiddle_im(t.wi2, le2 + u));
      to[2 * p] = out.re_p;
      to[2 * p + 1] = out.im_p;
      to[2 * q] = out.re_q;
      to[2 * q + 1] = out.im_q;
    }
  }
}

// The complex transform of x (512 points for zuk's); returns the array
// holding Z. A stage that met a product its check cannot settle is formed
// again by settle_stage(), and `settled` is then cleared.
template <int Log2>
const float* complex_transform(const float* x, bool second_half_zero, SimdLevel level, Work<Log2>& work,
                               bool& settled) {
  first_stage<Log2>(x, work.a, second_half_zero);
  float* from = work.a;
  float* to = work.b;
  for (int le2 = 2; le2 < POINTS_OF<Log2>; le2 *= 2) {
    const Tables<Log2>& t = tables<Log2>();
    const bool stage_settled =
        level == SimdLevel::AVX512 && le2 == 2 ? stage2_avx512(from, to, t.wr2, t.wi2, t.wr_magnitude2, POINTS_OF<Log2>)
        : level == SimdLevel::AVX512           ? stage_avx512<Log2>(from, to, le2)
        : level >= SimdLevel::AVX2             ? stage_avx2<Log2>(from, to, le2)
                                               : stage<Log2>(from, to, le2);
    if (!stage_settled) {
      settle_stage<Log2>(from, to, le2);
      settled = false;
    }
    float* swap = from;
    from = to;
    to = swap;
  }
  return from;
}

// The unpacking pass, two bins k, k+1 at a time. h1 and h2 are one sum or
// difference of singles, halved: in double that is the single's rounding
// of the exact value as in extended (double and extended both carry more
// than twice single's precision plus two bits, halving is exact, and a
// value in the denormal range is a multiple of 2^-150 below 2^-126, exact
// in both), so they need no check. The twiddle products do.
template <int Log2>
bool unpack(const float* z, float* out) {
  constexpr int POINTS = POINTS_OF<Log2>;
  constexpr int HALF = HALF_OF<Log2>;
  const Tables<Log2>& t = tables<Log2>();
  const __m128d half = _mm_set1_pd(0.5);
  __m128i differ = _mm_setzero_si128();
  for (int k = 1; k < HALF; k += 2) {
    const __m128 a4 = _mm_loadu_ps(z + 2 * k);                                // A = Z[k], Z[k+1]
    const __m128 b_rev = _mm_load_ps(z + 2 * (POINTS - 1 - k));               // Z[POINTS-1-k], Z[POINTS-k]
    const __m128 b4 = _mm_shuffle_ps(b_rev, b_rev, _MM_SHUFFLE(1, 0, 3, 2));  // B = Z[POINTS-k], Z[POINTS-1-k]
    __m128 h1[2], tw[2];
    for (int lane = 0; lane < 2; ++lane) {
      const __m128d a = _mm_cvtps_pd(lane == 0 ? a4 : _mm_movehl_ps(a4, a4));
      const __m128d b = _mm_cvtps_pd(lane == 0 ? b4 : _mm_movehl_ps(b4, b4));
      const __m128d sum = _mm_add_pd(a, b);        // a_re + b_re, a_im + b_im
      const __m128d a_minus_b = _mm_sub_pd(a, b);  // ., a_im - b_im
      const __m128d b_minus_a = _mm_sub_pd(b, a);  // b_re - a_re, .
      h1[lane] = _mm_cvtpd_ps(_mm_mul_pd(half, _mm_shuffle_pd(sum, a_minus_b, 2)));
      const __m128 h2 = _mm_cvtpd_ps(_mm_mul_pd(half, _mm_shuffle_pd(sum, b_minus_a, 1)));
      tw[lane] = twiddled(_mm_cvtps_pd(h2), t.unpack_wr2[k + lane], t.unpack_wi2[k + lane], differ);
    }
    const __m128 x = _mm_movelh_ps(h1[0], h1[1]);  // h1r, h1i of k and k+1
    const __m128 y = _mm_movelh_ps(tw[0], tw[1]);  // tr, ti of k and k+1
    _mm_storeu_ps(out + 2 * k, _mm_add_ps(x, y));
    // (h1r - tr, ti - h1i) for complex values POINTS-k and POINTS-1-k; written after
    // bins k and k+1, so for k+1 = HALF this second write stands.
    const __m128 mixed = _mm_shuffle_ps(_mm_sub_ps(x, y), _mm_sub_ps(y, x), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128 far = _mm_shuffle_ps(mixed, mixed, _MM_SHUFFLE(2, 0, 3, 1));
    _mm_storeu_ps(out + 2 * (POINTS - 1 - k), far);
  }
  return sfd::all_clear(differ);
}

// The halves of unpack_avx2 in singles, four bins at a time: the sum or
// difference x of two singles rounded to single, s, then halved. Every
// single is a multiple of 2^-149, so x is one too: below 2^-125 (2^24 such
// units) it is a single itself, s = x, and s * 0.5 is the exact half
// rounded once; at or above 2^-125, s / 2 is normal, halving is exact and
// commutes with the rounding. Either way s * 0.5 is the single nearest the
// exact half, as in double. Only an s beyond the singles (an infinity, or
// NaN) is not: then false is returned, the halves incomplete, and the
// caller forms them in double.
template <int Log2>
__attribute__((target("avx2"))) bool halves_in_singles(const float* z, float* h1s, float* h2s) {
  constexpr int POINTS = POINTS_OF<Log2>;
  constexpr int HALF = HALF_OF<Log2>;
  static_assert(HALF % 4 == 0);
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256i magnitude = _mm256_set1_epi32(0x7FFFFFFF);
  __m256i largest = _mm256_setzero_si256();  // of the magnitudes' bits
  for (int k = 1; k < HALF; k += 4) {
    const __m256 a = _mm256_loadu_ps(z + 2 * k);                     // Z[k] .. Z[k+3]
    const __m256 b_rev = _mm256_loadu_ps(z + 2 * (POINTS - 3 - k));  // Z[POINTS-3-k] .. Z[POINTS-k]
    const __m256 b = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(b_rev), _MM_SHUFFLE(0, 1, 2, 3)));
    const __m256 sum = _mm256_add_ps(a, b);
    const __m256 h1_twice = _mm256_blend_ps(sum, _mm256_sub_ps(a, b), 0xAA);  // a_re + b_re, a_im - b_im
    // b_re - a_re, a_im + b_im, swapped into a_im + b_im, b_re - a_re
    const __m256 h2_twice = _mm256_permute_ps(_mm256_blend_ps(sum, _mm256_sub_ps(b, a), 0x55), _MM_SHUFFLE(2, 3, 0, 1));
    largest = _mm256_max_epi32(largest, _mm256_and_si256(_mm256_castps_si256(h1_twice), magnitude));
    largest = _mm256_max_epi32(largest, _mm256_and_si256(_mm256_castps_si256(h2_twice), magnitude));
    _mm256_store_ps(h1s + 2 * k - 2, _mm256_mul_ps(h1_twice, half));
    _mm256_store_ps(h2s + 2 * k - 2, _mm256_mul_ps(h2_twice, half));
  }
  const __m256i beyond = _mm256_cmpgt_epi32(largest, _mm256_set1_epi32(0x7F7FFFFF));  // the largest finite single
  return _mm256_testz_si256(beyond, beyond) != 0;
}

// The unpacking pass with four doubles a register (two bins at once).
// The halves h1 and h2 of every bin (in singles where they can be, else
// in double) into work.h1s and work.h2s, bin k at 2 (k - 1).
template <int Log2>
__attribute__((target("avx2"))) void halves_avx2(const float* z, Work<Log2>& work) {
  constexpr int POINTS = POINTS_OF<Log2>;
  constexpr int HALF = HALF_OF<Log2>;
  const __m256d half = _mm256_set1_pd(0.5);
  float* const h1s = work.h1s;
  float* const h2s = work.h2s;
  const bool halved = halves_in_singles<Log2>(z, h1s, h2s);
  for (int k = 1; k < HALF && !halved; k += 2) {
    const __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(z + 2 * k));
    const __m128 b_rev = _mm_load_ps(z + 2 * (POINTS - 1 - k));
    const __m256d b = _mm256_cvtps_pd(_mm_shuffle_ps(b_rev, b_rev, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m256d sum = _mm256_add_pd(a, b);
    const __m256d a_minus_b = _mm256_sub_pd(a, b);
    const __m256d b_minus_a = _mm256_sub_pd(b, a);
    _mm_store_ps(h1s + 2 * k - 2, _mm256_cvtpd_ps(_mm256_mul_pd(half, _mm256_blend_pd(sum, a_minus_b, 0xA))));
    _mm_store_ps(h2s + 2 * k - 2, _mm256_cvtpd_ps(_mm256_mul_pd(half, _mm256_shuffle_pd(sum, b_minus_a, 0x5))));
  }
}

// The unpacking pass with four doubles a register (two bins at once), in
// two passes with short dependency chains each: the halves, then the
// twiddle products and the outputs.
template <int Log2>
__attribute__((target("avx2,fma"))) bool unpack_avx2(const float* z, float* out, Work<Log2>& work) {
  constexpr int POINTS = POINTS_OF<Log2>;
  constexpr int HALF = HALF_OF<Log2>;
  const Tables<Log2>& t = tables<Log2>();
  halves_avx2<Log2>(z, work);
  const float* const h1s = work.h1s;
  const float* const h2s = work.h2s;
  __m128i differ = _mm_setzero_si128();
  for (int k = 1; k < HALF; k += 2) {
    const __m128 x = _mm_load_ps(h1s + 2 * k - 2);
    const __m128 y = twiddled(_mm256_cvtps_pd(_mm_load_ps(h2s + 2 * k - 2)),
                              twiddle_pairs(t.unpack_wr2, t.unpack_wi2, t.unpack_wr_magnitude2, k),
                              differ);  // tr, ti
    _mm_storeu_ps(out + 2 * k, _mm_add_ps(x, y));
    // As in unpack(): values POINTS-k and POINTS-1-k, after k and k+1.
    const __m128 mixed = _mm_shuffle_ps(_mm_sub_ps(x, y), _mm_sub_ps(y, x), _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_ps(out + 2 * (POINTS - 1 - k), _mm_shuffle_ps(mixed, mixed, _MM_SHUFFLE(2, 0, 3, 1)));
  }
  return sfd::all_clear(differ);
}

// The unpacking pass at AVX-512: the halves as at AVX2, then the twiddle
// products of four bins a register, each lane's operations twiddle_ends()'
// own (so the same singles and the same check), and the outputs of four
// bins a store. The far values (h1r - tr, ti - h1i) of bins k..k+3 go to
// complex values POINTS-k .. POINTS-3-k, the reversed order; for k+3 =
// HALF that write comes last and stands, as in unpack().
ZUK_AVX512_BEGIN
// halves_in_singles() eight bins at a time: the same single operations
// lane for lane (the argument there holds for each), B's complex values
// reversed by one permutation of whole values.
template <int Log2>
ZUK_AVX512 bool halves_in_singles_avx512(const float* z, float* h1s, float* h2s) {
  constexpr int POINTS = POINTS_OF<Log2>;
  constexpr int HALF = HALF_OF<Log2>;
  static_assert(HALF % 8 == 0);
  const __m512 half = _mm512_set1_ps(0.5f);
  const __m512i reversed = _mm512_set_epi64(0, 1, 2, 3, 4, 5, 6, 7);
  const __m512i magnitude = _mm512_set1_epi32(0x7FFFFFFF);
  __m512i largest = _mm512_setzero_si512();  // of the magnitudes' bits
  for (int k = 1; k < HALF; k += 8) {
    const __m512 a = _mm512_loadu_ps(z + 2 * k);                     // Z[k] .. Z[k+7]
    const __m512 b_rev = _mm512_loadu_ps(z + 2 * (POINTS - 7 - k));  // Z[POINTS-7-k] .. Z[POINTS-k]
    const __m512 b = _mm512_castpd_ps(_mm512_permutexvar_pd(reversed, _mm512_castps_pd(b_rev)));
    const __m512 sum = _mm512_add_ps(a, b);
    const __m512 h1_twice = _mm512_mask_blend_ps(0xAAAA, sum, _mm512_sub_ps(a, b));  // a_re + b_re, a_im - b_im
    // b_re - a_re, a_im + b_im, swapped into a_im + b_im, b_re - a_re
    const __m512 h2_twice =
        _mm512_permute_ps(_mm512_mask_blend_ps(0x5555, sum, _mm512_sub_ps(b, a)), _MM_SHUFFLE(2, 3, 0, 1));
    largest = _mm512_max_epu32(largest, _mm512_and_si512(_mm512_castps_si512(h1_twice), magnitude));
    largest = _mm512_max_epu32(largest, _mm512_and_si512(_mm512_castps_si512(h2_twice), magnitude));
    _mm512_storeu_ps(h1s + 2 * k - 2, _mm512_mul_ps(h1_twice, half));
    _mm512_storeu_ps(h2s + 2 * k - 2, _mm512_mul_ps(h2_twice, half));
  }
  return _mm512_cmpgt_epu32_mask(largest, _mm512_set1_epi32(0x7F7FFFFF)) == 0;  // the largest finite single
}

template <int Log2>
ZUK_AVX512 bool unpack_avx512(const float* z, float* out, Work<Log2>& work) {
  constexpr int POINTS = POINTS_OF<Log2>;
  constexpr int HALF = HALF_OF<Log2>;
  static_assert(HALF % 4 == 0);
  const Tables<Log2>& t = tables<Log2>();
  // A sum beyond the singles (rare): the halves as at AVX2, in double.
  if (!halves_in_singles_avx512<Log2>(z, work.h1s, work.h2s)) halves_avx2<Log2>(z, work);
  __m256 differ = _mm256_setzero_ps();
  for (int k = 1; k < HALF; k += 4) {
    const __m256 x = _mm256_load_ps(work.h1s + 2 * k - 2);
    const TwiddleEnds4 ends = twiddle_ends(_mm512_cvtps_pd(_mm256_load_ps(work.h2s + 2 * k - 2)), t.unpack_wr2,
                                           t.unpack_wi2, t.unpack_wr_magnitude2, k);
    const __m256 y = ends.lo;  // tr, ti
    differ = _mm256_or_ps(differ, _mm256_add_ps(ends.lo, ends.minus_hi));
    _mm256_storeu_ps(out + 2 * k, _mm256_add_ps(x, y));
    const __m256 mixed = _mm256_blend_ps(_mm256_sub_ps(x, y), _mm256_sub_ps(y, x), 0xAA);  // h1r - tr, ti - h1i
    const __m256 far = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(mixed), _MM_SHUFFLE(0, 1, 2, 3)));
    _mm256_storeu_ps(out + 2 * (POINTS - 3 - k), far);
  }
  const __m256i bits = _mm256_castps_si256(differ);
  return _mm256_testz_si256(bits, bits) != 0;
}

ZUK_AVX512_END

// The unpacking pass from Z into out, every bin exact: as unpack(), one bin
// at a time, and unpack_step() itself for a bin whose check fails (see
// settle_stage()). out's edge bins 0 and POINTS are left as they are.
template <int Log2>
void settle_unpack(const float* z, float* out) {
  constexpr int POINTS = POINTS_OF<Log2>;
  constexpr int HALF = HALF_OF<Log2>;
  const Tables<Log2>& t = tables<Log2>();
  const __m128d half = _mm_set1_pd(0.5);
  for (int k = 1; k <= HALF; ++k) {
    const int far = POINTS - k;
    const __m128d a = _mm_cvtps_pd(load_pair(z + 2 * k));
    const __m128d b = _mm_cvtps_pd(load_pair(z + 2 * far));
    const __m128d sum = _mm_add_pd(a, b);
    const __m128 h1 = _mm_cvtpd_ps(_mm_mul_pd(half, _mm_shuffle_pd(sum, _mm_sub_pd(a, b), 2)));  // h1r, h1i
    const __m128 h2 = _mm_cvtpd_ps(_mm_mul_pd(half, _mm_shuffle_pd(sum, _mm_sub_pd(b, a), 1)));  // h2r, h2i
    __m128i differ = _mm_setzero_si128();
    const __m128 tw = twiddled(_mm_cvtps_pd(h2), t.unpack_wr2[k], t.unpack_wi2[k], differ);  // tr, ti
    if (sfd::all_clear(differ)) {
      store_pair(out + 2 * k, _mm_add_ps(h1, tw));
      // (h1r - tr, ti - h1i), after bin k: at k = HALF this write stands.
      store_pair(out + 2 * far, _mm_move_ss(_mm_sub_ps(tw, h1), _mm_sub_ps(h1, tw)));
      continue;
    }
    const UnpackedPair step = unpack_step(z[2 * k], z[2 * k + 1], z[2 * far], z[2 * far + 1],
                                          twiddle_re(t.unpack_wr2, k), twiddle_im(t.unpack_wi2, k));
    out[2 * k] = step.re_k;
    out[2 * k + 1] = step.im_k;
    out[2 * far] = step.re_far;
    out[2 * far + 1] = step.im_far;
  }
}

// real_fft of x into out; false when a part of it had to be settled by
// settle_stage() or settle_unpack() (out is complete and exact either way).
template <int Log2>
bool real_transform(const float* x, bool second_half_zero, float* out, Work<Log2>& work) {
  constexpr int POINTS = POINTS_OF<Log2>;
  const SimdLevel level = simd_level();
  const bool avx2 = level >= SimdLevel::AVX2;
  bool settled = true;
  const float* z = complex_transform<Log2>(x, second_half_zero, level, work, settled);
  const float a = z[0], b = z[1];
  out[2 * POINTS] = a - b;
  out[2 * POINTS + 1] = 0;
  out[0] = a + b;
  out[1] = 0;
  const bool unpack_settled = level == SimdLevel::AVX512 ? unpack_avx512<Log2>(z, out, work)
                              : avx2                     ? unpack_avx2<Log2>(z, out, work)
                                                         : unpack<Log2>(z, out);
  if (!unpack_settled) settle_unpack<Log2>(z, out);
  return settled && unpack_settled;
}

}  // namespace

template <int Log2>
void fast_transform_frame(FftBufferOf<Log2>& buffer, const FrameRealsOf<Log2>& reals, const WindowTableOf<Log2>& window,
                          int n) {
  constexpr int POINTS = POINTS_OF<Log2>;
  Work<Log2> work;
  float* const input = work.input;
  // The windowed frame: one single product each, then zeros.
  int i = 0;
  for (; i + 4 <= n; i += 4)
    _mm_store_ps(input + i, _mm_mul_ps(_mm_loadu_ps(reals.values + i), _mm_loadu_ps(window.w + i)));
  for (; i < n; ++i) input[i] = reals.values[i] * window.w[i];
  // A frame of at most POINTS samples leaves the second half of the complex
  // input (reals POINTS .. 2 POINTS - 1) all +0, which the first stage then
  // does not read: only the first half is filled.
  const bool second_half_zero = n <= POINTS;
  const int filled = second_half_zero ? POINTS : 2 * POINTS;
  if (i < filled) std::memset(input + i, 0, sizeof(float) * static_cast<std::size_t>(filled - i));
  // A product too close to a rounding boundary (rare): the reference's
  // arithmetic decided the butterflies it was in.
  if (!real_transform<Log2>(input, second_half_zero, buffer.v, work)) count_fallback(Fallback::TRANSFORM);
}

template <int Log2>
void fast_real_fft(FftBufferOf<Log2>& buffer) {
  Work<Log2> work;
  std::memcpy(work.input, buffer.v, sizeof work.input);
  if (!real_transform<Log2>(work.input, false, buffer.v, work)) count_fallback(Fallback::TRANSFORM);
}

template void fast_transform_frame(FftBufferOf<10>&, const FrameRealsOf<10>&, const WindowTableOf<10>&, int);
template void fast_transform_frame(FftBufferOf<11>&, const FrameRealsOf<11>&, const WindowTableOf<11>&, int);
template void fast_transform_frame(FftBufferOf<12>&, const FrameRealsOf<12>&, const WindowTableOf<12>&, int);
template void fast_real_fft(FftBufferOf<10>&);
template void fast_real_fft(FftBufferOf<11>&);
template void fast_real_fft(FftBufferOf<12>&);

}  // namespace zuk
