#include "spectrum/fast_power.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <cstring>

#include "core/fallback_counts.h"
#include "core/precision.h"
#include "core/simd_level.h"
#include "core/single_from_double.h"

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
  __m256i lowest_key = sfd::no_key();
  for (int k = 0; k < PAIRED_BINS_OF<Log2>; k += 4) {
    const __m256d power = powers_avx2(fft.v + 2 * k);
    sfd::keep_lowest_key(power, lowest_key);
    const __m128 value = _mm256_cvtpd_ps(power);
    overflow = _mm_or_si128(overflow, sfd::not_finite(value));
    _mm_storeu_ps(spectrum.power + k, in_bin_order(value));
  }
  const __m256i flags = sfd::doubt_of_lowest(lowest_key);
  doubt = _mm_or_si128(doubt, _mm_or_si128(_mm256_castsi256_si128(flags), _mm256_extracti128_si256(flags, 1)));
}

template <int Log2>
__attribute__((target("avx2"))) void powers_less_calibration_avx2(const FftBufferOf<Log2>& fft,
                                                                  const BinPowers<Log2>& cal,
                                                                  PowerSpectrumOf<Log2>& spectrum, __m128i& doubt,
                                                                  __m128i& overflow) {
  static_assert(PAIRED_BINS_OF<Log2> % 4 == 0);
  for (int k = 0; k < PAIRED_BINS_OF<Log2>; k += 4) {
    const __m256d power = powers_avx2(fft.v + 2 * k);
    const __m128 cal4 = _mm_loadu_ps(cal + k);
    const __m256d c = _mm256_cvtps_pd(in_bin_order(cal4));  // bins 0, 2, 1, 3, as the powers
    const __m256d bound = _mm256_mul_pd(_mm256_add_pd(power, sfd::magnitude(c)), _mm256_set1_pd(sfd::TWO_PARTS));
    const __m128 value = sfd::narrow(_mm256_sub_pd(power, c), bound, doubt);
    overflow = _mm_or_si128(overflow, sfd::not_finite(value));
    _mm_storeu_ps(spectrum.power + k, in_bin_order(value));
  }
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
  __m128i any_cal = _mm_setzero_si128();
  const __m128i magnitude_bits = _mm_set1_epi32(0x7FFFFFFF);
  for (int k = 0; k < PAIRED_BINS; k += 4)
    any_cal = _mm_or_si128(any_cal,
                           _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cal + k)), magnitude_bits));
  const bool avx2 = simd_level() == SimdLevel::AVX2;
  if (avx2 && sfd::all_clear(any_cal)) {
    powers_without_calibration_avx2(fft, spectrum, doubt, overflow);
  } else if (avx2) {
    powers_less_calibration_avx2(fft, cal, spectrum, doubt, overflow);
  } else if (sfd::all_clear(any_cal)) {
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
