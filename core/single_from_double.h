// Singles from double evaluations, for the fast per-frame paths.
//
// The reference evaluates every expression in extended precision and rounds
// the result E once to single. A fast path evaluates the same expression in
// double, giving r, and uses float(r) only where it provably equals
// float(E). Two tests serve, depending on the expression.
//
// 1. One rounding of an exact value y (one operation on exact operands: a
//    single times a double, an exact product of singles plus a single):
//    r = round53(y), E = round64(y). Rounding first to a wider format and
//    then to single can only differ from rounding y once to single when
//    the first result lies exactly on a rounding boundary of the singles
//    (a midpoint between two singles, the overflow threshold, or a
//    boundary of the denormal range): the boundaries are themselves
//    doubles and extendeds, and rounding is monotone, so otherwise y and
//    its first rounding fall between the same two boundaries. If E were a
//    boundary B, then |y - B| <= 2^-64 |y|, less than half a double's
//    unit, and r would be B too. So when r is not a boundary, float(r) =
//    float(y) = float(E). watch_boundary() flags r that may be one:
//    a normal single's midpoint is a double whose 29 mantissa bits below
//    the single's last place are 1 followed by 28 zeros (the overflow
//    threshold 2^128 - 2^103 has that form too); every magnitude in
//    [2^-150, 2^-126) is flagged, where the boundaries are those of the
//    denormals. A zero r is the exact zero of y (or y lies far below the
//    smallest single, as after a double underflow) and has y's sign.
//
// 2. Two or more roundings (the twiddle products re*wr - im*wi, the bin
//    power (re^2 + im^2) - cal, the sum (re^2 + s) + im^2): r and E both
//    differ from the exact value. With a bound B >= |r - E|, every value
//    between r - B and r + B rounds to the same single when the two ends
//    do (rounding is monotone), so float(E) = float(r - B) whenever
//    float(r - B) and float(r + B) have the same bit pattern (narrow()).
//    With u = 2^-53, v = 2^-64 and P the sum of the parts' magnitudes,
//    the double evaluation of p1 +- p2 with p1, p2 rounded themselves is
//    off by at most u (|p1| + |p2|) + u |p1 +- p2| <= 2u P (plus terms of
//    order u^2 P), the extended one by 2v P: B = 2^-49 P, about four times
//    that, which also covers the rounding of P, B and the two ends
//    (each moves by at most 2^-53 of its magnitude). Products of singles
//    and twiddles are never below about 2^-300, so nothing underflows in
//    double. A zero bound means both parts are exact zeros: r and E are
//    then the same signed zero, which the upper end formed as
//    -((-r) - B) keeps.
//
// A flagged value is recomputed by the reference, in extended precision.
// Infinities and NaN are not settled here either: callers test for them
// and hand such cases to the reference, which raises the error where it
// arises.
#pragma once

#include <emmintrin.h>
#include <immintrin.h>

#include <bit>
#include <cstdint>

namespace zuk::single_from_double {

inline constexpr double TWO_PARTS = 0x1p-49;

// Test 1, per double: the low dword of the bits holds the 29 bits below a
// single's last place (with the upper 3 masked off), the high dword the
// sign-less exponent and top mantissa. Each is biased so that one signed
// comparison finds the flagged values: low == 2^28 (a midpoint pattern),
// high in [2^-150, 2^-126) (unsigned high - TINY_LOW < TINY_SPAN).
namespace boundary {
constexpr std::uint32_t MIDPOINT = 0x10000000;
constexpr std::uint32_t TINY_LOW = 873u << 20;  // biased exponent of 2^-150, in the high dword
constexpr std::uint32_t TINY_SPAN = 24u << 20;  // up to 2^-126
constexpr std::uint32_t SIGN = 0x80000000u;
constexpr long long qword(std::uint32_t low, std::uint32_t high) {
  return static_cast<long long>((static_cast<std::uint64_t>(high) << 32) | low);
}
constexpr long long MASK = qword(0x1FFFFFFF, 0x7FFFFFFF);
constexpr long long BIAS = qword(SIGN - MIDPOINT, SIGN - TINY_LOW);
constexpr long long LIMIT = qword(SIGN + 1, SIGN + TINY_SPAN);  // as signed: flagged below this
}  // namespace boundary

// Test 1 for two doubles: non-zero bits in `doubt` where r may be a
// rounding boundary of the singles.
inline void watch_boundary(__m128d r, __m128i& doubt) {
  using namespace boundary;
  const __m128i t = _mm_add_epi32(_mm_and_si128(_mm_castpd_si128(r), _mm_set1_epi64x(MASK)), _mm_set1_epi64x(BIAS));
  doubt = _mm_or_si128(doubt, _mm_cmpgt_epi32(_mm_set1_epi64x(LIMIT), t));
}

// Test 1 for one double.
inline bool may_be_boundary(double r) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(r);
  const std::uint64_t exponent = (bits >> 52) & 0x7FF;
  return ((bits & 0x1FFFFFFF) == boundary::MIDPOINT) | (exponent - 873 < 24);
}

inline __m128d magnitude(__m128d x) { return _mm_andnot_pd(_mm_set1_pd(-0.0), x); }

// Test 2: float(r - bound) for both lanes in lanes 0 and 1 of the result
// (lanes 2 and 3 are 0). Lanes where float(r + bound) has another bit
// pattern get non-zero bits in `differ`.
inline __m128 narrow(__m128d r, __m128d bound, __m128i& differ) {
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128 lo = _mm_cvtpd_ps(_mm_sub_pd(r, bound));
  const __m128 minus_hi = _mm_cvtpd_ps(_mm_sub_pd(_mm_xor_pd(r, sign), bound));
  const __m128i flip = _mm_set_epi32(0, 0, INT32_MIN, INT32_MIN);
  differ = _mm_or_si128(differ, _mm_xor_si128(_mm_xor_si128(_mm_castps_si128(lo), _mm_castps_si128(minus_hi)), flip));
  return lo;
}

inline bool all_clear(__m128i bits) { return _mm_movemask_epi8(_mm_cmpeq_epi32(bits, _mm_setzero_si128())) == 0xFFFF; }

// Non-zero lanes where a single is an infinity or NaN.
inline __m128i not_finite(__m128 x) {
  const __m128i exponent = _mm_set1_epi32(0x7F800000);
  return _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(x), exponent), exponent);
}

// The same on four doubles, for the AVX2 paths (see core/simd_level.h).

__attribute__((target("avx2"))) inline __m256d magnitude(__m256d x) {
  return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
}

__attribute__((target("avx2"))) inline __m256i not_finite(__m256 x) {
  const __m256i exponent = _mm256_set1_epi32(0x7F800000);
  return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_castps_si256(x), exponent), exponent);
}

// Test 1 for four doubles.
__attribute__((target("avx2"))) inline void watch_boundary(__m256d r, __m256i& doubt) {
  using namespace boundary;
  const __m256i t =
      _mm256_add_epi32(_mm256_and_si256(_mm256_castpd_si256(r), _mm256_set1_epi64x(MASK)), _mm256_set1_epi64x(BIAS));
  doubt = _mm256_or_si256(doubt, _mm256_cmpgt_epi32(_mm256_set1_epi64x(LIMIT), t));
}

// Test 1 for four doubles in a long chain, one operation fewer a value:
// the running minimum of the biased keys (per dword, signed) instead of
// the gathered flags. doubt_of_lowest() gives the bits watch_boundary
// would have gathered over the same values: a key is flagged when it lies
// below LIMIT, which the lowest key seen does exactly when one of them does.
__attribute__((target("avx2"))) inline __m256i no_key() { return _mm256_set1_epi32(INT32_MAX); }

__attribute__((target("avx2"))) inline void keep_lowest_key(__m256d r, __m256i& lowest) {
  using namespace boundary;
  const __m256i t =
      _mm256_add_epi32(_mm256_and_si256(_mm256_castpd_si256(r), _mm256_set1_epi64x(MASK)), _mm256_set1_epi64x(BIAS));
  lowest = _mm256_min_epi32(lowest, t);
}

__attribute__((target("avx2"))) inline __m256i doubt_of_lowest(__m256i lowest) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi64x(boundary::LIMIT), lowest);
}

// Test 2: float(r - bound) for the four lanes; lanes where float(r + bound)
// has another bit pattern get non-zero bits in `differ`.
__attribute__((target("avx2"))) inline __m128 narrow(__m256d r, __m256d bound, __m128i& differ) {
  const __m128 lo = _mm256_cvtpd_ps(_mm256_sub_pd(r, bound));
  const __m128 minus_hi = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_xor_pd(r, _mm256_set1_pd(-0.0)), bound));
  differ = _mm_or_si128(differ, _mm_xor_si128(_mm_xor_si128(_mm_castps_si128(lo), _mm_castps_si128(minus_hi)),
                                              _mm_set1_epi32(INT32_MIN)));
  return lo;
}

}  // namespace zuk::single_from_double
