#include "spectrum/fast_power.h"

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

// Bins 0..BIN_COUNT - 1 two (or four) at a time; bin BIN_COUNT on its own.
template <int Log2>
inline constexpr int PAIRED_BINS_OF = TransformSizes<Log2>::BIN_COUNT;

inline __m128d pair_to_double(const float* p) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

inline void store_pair(float* p, __m128 x) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(x)); }

// re^2 and im^2 of bins k and k+1 (exact in double: 48-bit products).
template <int Log2>
void squares(const FftBufferOf<Log2>& fft, int k, __m128d& re2, __m128d& im2) {
  const __m128 x = _mm_loadu_ps(fft.v + 2 * k);
  const __m128d c0 = _mm_cvtps_pd(x);
  const __m128d c1 = _mm_cvtps_pd(_mm_movehl_ps(x, x));
  const __m128d q0 = _mm_mul_pd(c0, c0);
  const __m128d q1 = _mm_mul_pd(c1, c1);
  re2 = _mm_unpacklo_pd(q0, q1);
  im2 = _mm_unpackhi_pd(q0, q1);
}

// The two passes of fast_subtract_calibration over bins 0..BIN_COUNT - 1,
// four bins at a time with AVX2: the same double sums, differences and
// bounds, in the same order per bin, so the same singles and doubts.
// re^2 and im^2 of a bin lie side by side; their sum is re^2 + im^2 as the
// pairs' (the addition of two exact squares is commutative).
__attribute__((target("avx2"))) inline __m256d powers_avx2(const float* v) {
  const __m256 x = _mm256_loadu_ps(v);  // re, im of four bins
  const __m256d c0 = _mm256_cvtps_pd(_mm256_castps256_ps128(x));
  const __m256d c1 = _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1));
  return _mm256_hadd_pd(_mm256_mul_pd(c0, c0), _mm256_mul_pd(c1, c1));  // bins 0, 2, 1, 3
}

// Singles of bins 0, 2, 1, 3 back in order 0, 1, 2, 3.
inline __m128 in_bin_order(__m128 x) { return _mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 1, 2, 0)); }

template <int Log2>
__attribute__((target("avx2"))) void powers_without_calibration_avx2(const FftBufferOf<Log2>& fft,
                                                                     PowerSpectrumOf<Log2>& spectrum, __m128i& doubt,
                                                                     __m128i& overflow) {
  static_assert(PAIRED_BINS_OF<Log2> % 4 == 0);
  // The flags gather in registers: stored through the references, which
  // may alias the spectrum, every bin would wait for the last one's store.
  __m256i lowest_key = sfd::no_key();
  __m128i not_finite = _mm_setzero_si128();
  // A power with one square 0, as the transform's bin 0 (whose imaginary
  // part is 0), is the other square, exact in double: its single is the
  // reference's even where it is a midpoint (both round the same value),
  // so bin 0 is only watched when neither part is 0. Its square is often a
  // midpoint: a real part of 13 significant bits often has an odd square of
  // 25.
  const bool bin0_exact = fft.v[0] == 0 || fft.v[1] == 0;
  for (int k = 0; k < PAIRED_BINS_OF<Log2>; k += 4) {
    const __m256d power = powers_avx2(fft.v + 2 * k);
    // Lane 0 of the first four (bins 0, 2, 1, 3) is bin 0; 1 is no boundary.
    const bool skip_bin0 = k == 0 && bin0_exact;
    sfd::keep_lowest_key(skip_bin0 ? _mm256_blend_pd(power, _mm256_set1_pd(1.0), 1) : power, lowest_key);
    const __m128 value = _mm256_cvtpd_ps(power);
    not_finite = _mm_or_si128(not_finite, sfd::not_finite(value));
    _mm_storeu_ps(spectrum.power + k, in_bin_order(value));
  }
  const __m256i flags = sfd::doubt_of_lowest(lowest_key);
  doubt = _mm_or_si128(doubt, _mm_or_si128(_mm256_castsi256_si128(flags), _mm256_extracti128_si256(flags, 1)));
  overflow = _mm_or_si128(overflow, not_finite);
}

template <int Log2>
__attribute__((target("avx2"))) void powers_less_calibration_avx2(const FftBufferOf<Log2>& fft,
                                                                  const BinPowers<Log2>& cal,
                                                                  PowerSpectrumOf<Log2>& spectrum, __m128i& doubt,
                                                                  __m128i& overflow) {
  static_assert(PAIRED_BINS_OF<Log2> % 4 == 0);
  __m128i differ = _mm_setzero_si128(), not_finite = _mm_setzero_si128();  // in registers, as above
  for (int k = 0; k < PAIRED_BINS_OF<Log2>; k += 4) {
    const __m256d power = powers_avx2(fft.v + 2 * k);
    const __m128 cal4 = _mm_loadu_ps(cal + k);
    const __m256d c = _mm256_cvtps_pd(in_bin_order(cal4));  // bins 0, 2, 1, 3, as the powers
    const __m256d bound = _mm256_mul_pd(_mm256_add_pd(power, sfd::magnitude(c)), _mm256_set1_pd(sfd::TWO_PARTS));
    const __m128 value = sfd::narrow(_mm256_sub_pd(power, c), bound, differ);
    not_finite = _mm_or_si128(not_finite, sfd::not_finite(value));
    _mm_storeu_ps(spectrum.power + k, in_bin_order(value));
  }
  doubt = _mm_or_si128(doubt, differ);
  overflow = _mm_or_si128(overflow, not_finite);
}

// The two passes at AVX-512, eight bins at a time, with a check by
// directed roundings instead of single_from_double.h's tests. The squares
// re^2 and im^2 are exact in double; the reference gives the single of
// E = round64(s) or E = round64(round64(s) - cal), with s = re^2 + im^2.
// Every double is an extended, so for every real y
//   round_down53(y) <= round64(y) <= round_up53(y),
// and rounding is monotone, so E lies in [lo, hi] with
//   lo = round_down53(s), hi = round_up53(s)              (no calibration),
//   lo = round_down53(round_down53(s) - cal),
//   hi = round_up53(round_up53(s) - cal)                  (with calibration),
// each one vector operation with embedded rounding ({rd-sae}, {ru-sae}).
// Where float(lo) and float(hi) have the same bit pattern every value
// between them, E included, rounds to that single (and E = lo = hi when s
// is exact, even on a midpoint: so bin 0 needs no exception here). Signed
// zeros: s >= +0 is never -0 and never a cancellation, so lo is +0 when
// s is 0. With a calibration, lo = -0 and hi = +0 only where s is exact and
// equal to cal, where E = round64(s - cal) = +0; lo + 0 (rounded to
// nearest) makes that -0 into +0 and leaves every other value as it is.
// Values beyond the singles (an infinity, or NaN) are flagged apart, as
// by the other levels. Where the check fails, the reference decides.
ZUK_AVX512_BEGIN
constexpr int DOWN = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
constexpr int UP = _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC;

// re^2 and im^2 of eight bins, in bin order.
struct EightSquares {
  __m512d re2, im2;
};

ZUK_AVX512 inline EightSquares squares_avx512(const float* v) {
  const __m512 x = _mm512_loadu_ps(v);  // re, im of eight bins
  const __m512d c0 = _mm512_cvtps_pd(_mm512_castps512_ps256(x));
  const __m512d c1 = _mm512_cvtps_pd(_mm512_extractf32x8_ps(x, 1));
  const __m512d q0 = _mm512_mul_pd(c0, c0), q1 = _mm512_mul_pd(c1, c1);
  return {_mm512_permutex2var_pd(q0, _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0), q1),
          _mm512_permutex2var_pd(q0, _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1), q1)};
}

// Where a single is an infinity or NaN, in a mask.
ZUK_AVX512 inline __mmask8 not_finite_mask(__m256 x) {
  const __m256i exponent = _mm256_set1_epi32(0x7F800000);
  return _mm256_cmpeq_epi32_mask(_mm256_and_si256(_mm256_castps_si256(x), exponent), exponent);
}

// The singles of lo and hi, stored from lo; their differing bits and the
// not-finite lanes gathered.
ZUK_AVX512 inline void settle_eight(__m512d lo, __m512d hi, float* out, __m256i& differ, __mmask8& not_finite) {
  const __m256 low = _mm512_cvtpd_ps(lo), high = _mm512_cvtpd_ps(hi);
  differ = _mm256_ternarylogic_epi32(differ, _mm256_castps_si256(low), _mm256_castps_si256(high), 0xF6);  // a | (b ^ c)
  not_finite = static_cast<__mmask8>(not_finite | not_finite_mask(low));
  _mm256_storeu_ps(out, low);
}

template <int Log2>
ZUK_AVX512 void powers_avx512(const FftBufferOf<Log2>& fft, const BinPowers<Log2>& cal, bool no_calibration,
                              PowerSpectrumOf<Log2>& spectrum, __m128i& doubt, __m128i& overflow) {
  static_assert(PAIRED_BINS_OF<Log2> % 8 == 0);
  __m256i differ = _mm256_setzero_si256();
  __mmask8 not_finite = 0;
  if (no_calibration) {
    for (int k = 0; k < PAIRED_BINS_OF<Log2>; k += 8) {
      const EightSquares q = squares_avx512(fft.v + 2 * k);
      settle_eight(_mm512_add_round_pd(q.re2, q.im2, DOWN), _mm512_add_round_pd(q.re2, q.im2, UP),
                   spectrum.power + k, differ, not_finite);
    }
  } else {
    const __m512d zero = _mm512_setzero_pd();
    for (int k = 0; k < PAIRED_BINS_OF<Log2>; k += 8) {
      const EightSquares q = squares_avx512(fft.v + 2 * k);
      const __m512d c = _mm512_cvtps_pd(_mm256_loadu_ps(cal + k));
      const __m512d lo = _mm512_sub_round_pd(_mm512_add_round_pd(q.re2, q.im2, DOWN), c, DOWN);
      const __m512d hi = _mm512_sub_round_pd(_mm512_add_round_pd(q.re2, q.im2, UP), c, UP);
      settle_eight(_mm512_add_pd(lo, zero), hi, spectrum.power + k, differ, not_finite);
    }
  }
  if (!_mm256_testz_si256(differ, differ)) doubt = _mm_set1_epi32(-1);
  if (not_finite != 0) overflow = _mm_set1_epi32(-1);
}
ZUK_AVX512_END

// Whether values 0..PAIRED_BINS - 1 of a calibration spectrum are all
// zeros, of either sign: their bits ORed, the signs masked once at the end.
template <int Log2>
bool all_zeros(const BinPowers<Log2>& cal) {
  __m128i bits = _mm_setzero_si128();
  for (int k = 0; k < PAIRED_BINS_OF<Log2>; k += 4)
    bits = _mm_or_si128(bits, _mm_loadu_si128(reinterpret_cast<const __m128i*>(cal + k)));
  return sfd::all_clear(_mm_and_si128(bits, _mm_set1_epi32(0x7FFFFFFF)));
}

template <int Log2>
__attribute__((target("avx2"))) bool all_zeros_avx2(const BinPowers<Log2>& cal) {
  static_assert(PAIRED_BINS_OF<Log2> % 16 == 0);
  __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
  for (int k = 0; k < PAIRED_BINS_OF<Log2>; k += 16) {
    low = _mm256_or_si256(low, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cal + k)));
    high = _mm256_or_si256(high, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cal + k + 8)));
  }
  return _mm256_testz_si256(_mm256_or_si256(low, high), _mm256_set1_epi32(0x7FFFFFFF)) != 0;
}

}  // namespace

template <int Log2>
void fast_subtract_calibration(const FftBufferOf<Log2>& fft, const BinPowers<Log2>& cal,
                               PowerSpectrumOf<Log2>& spectrum) {
  constexpr int PAIRED_BINS = PAIRED_BINS_OF<Log2>;
  __m128i doubt = _mm_setzero_si128();
  __m128i overflow = _mm_setzero_si128();
  // Without a calibration spectrum (every value 0) the power is re^2 + im^2,
  // one rounding of an exact sum (test 1 of single_from_double.h), since
  // subtracting a zero changes nothing (re^2 + im^2 is never -0).
  const SimdLevel level = simd_level();
  const bool avx2 = level >= SimdLevel::AVX2;
  const bool no_calibration = avx2 ? all_zeros_avx2<Log2>(cal) : all_zeros<Log2>(cal);
  if (level == SimdLevel::AVX512) {
    powers_avx512(fft, cal, no_calibration, spectrum, doubt, overflow);
  } else if (avx2 && no_calibration) {
    powers_without_calibration_avx2(fft, spectrum, doubt, overflow);
  } else if (avx2) {
    powers_less_calibration_avx2(fft, cal, spectrum, doubt, overflow);
  } else if (no_calibration) {
    for (int k = 0; k < PAIRED_BINS; k += 2) {
      __m128d re2, im2;
      squares(fft, k, re2, im2);
      const __m128d power = _mm_add_pd(re2, im2);
      sfd::watch_boundary(power, doubt);
      const __m128 value = _mm_cvtpd_ps(power);
      overflow = _mm_or_si128(overflow, sfd::not_finite(value));
      store_pair(spectrum.power + k, value);
    }
  } else {
    for (int k = 0; k < PAIRED_BINS; k += 2) {
      __m128d re2, im2;
      squares(fft, k, re2, im2);
      const __m128d power = _mm_add_pd(re2, im2);
      const __m128d c = pair_to_double(cal + k);
      // (re^2 + im^2) - cal: two roundings over the parts re^2 + im^2 and
      // |cal| (test 2).
      const __m128d bound = _mm_mul_pd(_mm_add_pd(power, sfd::magnitude(c)), _mm_set1_pd(sfd::TWO_PARTS));
      const __m128 value = sfd::narrow(_mm_sub_pd(power, c), bound, doubt);
      overflow = _mm_or_si128(overflow, sfd::not_finite(value));
      store_pair(spectrum.power + k, value);
    }
  }
  const int last = PAIRED_BINS;
  spectrum.power[last] = to_single(bin_power(fft, last) - cal[last]);
  // Any doubt, and any overflow, is left to the reference, which gives the
  // same singles and raises the error at its place.
  if (!sfd::all_clear(doubt) || !sfd::all_clear(overflow) || !std::isfinite(spectrum.power[last])) {
    count_fallback(Fallback::POWER);
    subtract_calibration(fft, cal, spectrum);
  }
}

template <int Log2>
void fast_accumulate_power(const FftBufferOf<Log2>& fft, BinPowers<Log2>& sums) {
  constexpr int PAIRED_BINS = PAIRED_BINS_OF<Log2>;
  alignas(16) float next[TransformSizes<Log2>::BIN_TABLE_SIZE + 1];
  __m128i differ = _mm_setzero_si128();
  __m128i overflow = _mm_setzero_si128();
  for (int k = 0; k < PAIRED_BINS; k += 2) {
    __m128d re2, im2;
    squares(fft, k, re2, im2);
    const __m128d s = pair_to_double(sums + k);
    // (re^2 + s) + im^2: two roundings over the parts re^2, |s| and im^2
    // (test 2).
    const __m128d bound = _mm_mul_pd(_mm_add_pd(_mm_add_pd(re2, sfd::magnitude(s)), im2), _mm_set1_pd(sfd::TWO_PARTS));
    const __m128 value = sfd::narrow(_mm_add_pd(_mm_add_pd(re2, s), im2), bound, differ);
    overflow = _mm_or_si128(overflow, sfd::not_finite(value));
    store_pair(next + k, value);
  }
  const int last = PAIRED_BINS;
  const Extended re = fft.re(last), im = fft.im(last);
  next[last] = to_single((re * re + sums[last]) + im * im);
  // The sums are only replaced when every one is settled; otherwise the
  // reference adds into the untouched sums (and raises any overflow).
  if (!sfd::all_clear(differ) || !sfd::all_clear(overflow) || !std::isfinite(next[last])) {
    count_fallback(Fallback::ACCUMULATE);
    accumulate_power(fft, sums);
    return;
  }
  std::memcpy(sums, next, sizeof sums);
}

template void fast_subtract_calibration(const FftBufferOf<10>&, const BinPowers<10>&, PowerSpectrumOf<10>&);
template void fast_subtract_calibration(const FftBufferOf<11>&, const BinPowers<11>&, PowerSpectrumOf<11>&);
template void fast_subtract_calibration(const FftBufferOf<12>&, const BinPowers<12>&, PowerSpectrumOf<12>&);
template void fast_accumulate_power(const FftBufferOf<10>&, BinPowers<10>&);
template void fast_accumulate_power(const FftBufferOf<11>&, BinPowers<11>&);
template void fast_accumulate_power(const FftBufferOf<12>&, BinPowers<12>&);

}  // namespace zuk
