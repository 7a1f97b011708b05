#include "signal/fast_level.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <bit>

#include "core/fallback_counts.h"
#include "core/precision.h"
#include "core/simd_level.h"
#include "core/single_from_double.h"
#include "core/single_from_double_avx512.h"

namespace zuk {
namespace sfd = single_from_double;

namespace {

// Eight samples at a time with AVX2, the same operations as the loop of
// four below: exact differences, one product each in double, the watch as
// the lowest key (single_from_double.h). Returns how many values it wrote.
__attribute__((target("avx2"))) int preemphasize_avx2(const std::int16_t* frame, int n, double amp_factor, float* out,
                                                      __m128i& doubt, __m128i& overflow) {
  const __m256d amp = _mm256_set1_pd(amp_factor);
  __m256i lowest_key = sfd::no_key();
  __m256i overflow8 = _mm256_setzero_si256();
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i current = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + i)));
    const __m256i previous = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + i - 1)));
    const __m256i difference = _mm256_sub_epi32(current, previous);
    const __m256d low = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(difference)), amp);
    const __m256d high = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(difference, 1)), amp);
    sfd::keep_lowest_key(low, lowest_key);
    sfd::keep_lowest_key(high, lowest_key);
    const __m256 values = _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low));
    overflow8 = _mm256_or_si256(overflow8, sfd::not_finite(values));
    _mm256_storeu_ps(out + i, values);
  }
  const __m256i flags = sfd::doubt_of_lowest(lowest_key);
  doubt = _mm_or_si128(doubt, _mm_or_si128(_mm256_castsi256_si128(flags), _mm256_extracti128_si256(flags, 1)));
  overflow =
      _mm_or_si128(overflow, _mm_or_si128(_mm256_castsi256_si128(overflow8), _mm256_extracti128_si256(overflow8, 1)));
  return i;
}

// Sixteen samples at a time at AVX-512, checked by directed roundings
// instead of the watch: the reference's value is float(round64(d * amp)),
// d the exact difference. Every double is an extended, so round_down53(y)
// <= round64(y) <= round_up53(y) for every real y: the products rounded
// down and up ({rd-sae}, {ru-sae}) bracket the reference's, and where their
// singles have one bit pattern it is the reference's single (also where
// d * amp is exactly a midpoint of the singles, which the watch hands
// over). A zero d gives the same signed zero in every rounding. Values
// beyond the singles are flagged apart. Returns how many values it wrote.
ZUK_AVX512_BEGIN
ZUK_AVX512 int preemphasize_avx512(const std::int16_t* frame, int n, double amp_factor, float* out, __m128i& doubt,
                                   __m128i& overflow) {
  constexpr int DOWN = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
  constexpr int UP = _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC;
  const __m512d amp = _mm512_set1_pd(amp_factor);
  const __m256i exponent = _mm256_set1_epi32(0x7F800000);
  __m256i differ = _mm256_setzero_si256();
  __m256i largest = _mm256_setzero_si256();  // the largest of the singles' exponent fields
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512i current = _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(frame + i)));
    const __m512i previous =
        _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(frame + i - 1)));
    const __m512i difference = _mm512_sub_epi32(current, previous);
    const __m512d low = _mm512_cvtepi32_pd(_mm512_castsi512_si256(difference));
    const __m512d high = _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(difference, 1));
    const __m256 low_down = _mm512_cvtpd_ps(_mm512_mul_round_pd(low, amp, DOWN));
    const __m256 high_down = _mm512_cvtpd_ps(_mm512_mul_round_pd(high, amp, DOWN));
    const __m256i low_bits = _mm256_castps_si256(low_down), high_bits = _mm256_castps_si256(high_down);
    // differ | (down ^ up), for both halves.
    differ = _mm256_ternarylogic_epi32(
        differ, low_bits, _mm256_castps_si256(_mm512_cvtpd_ps(_mm512_mul_round_pd(low, amp, UP))), 0xF6);
    differ = _mm256_ternarylogic_epi32(
        differ, high_bits, _mm256_castps_si256(_mm512_cvtpd_ps(_mm512_mul_round_pd(high, amp, UP))), 0xF6);
    // An infinity or NaN has every exponent bit set: the lanes' maximum of
    // the exponent fields reaches 0x7F800000 exactly then.
    largest = _mm256_max_epu32(largest, _mm256_and_si256(low_bits, exponent));
    largest = _mm256_max_epu32(largest, _mm256_and_si256(high_bits, exponent));
    _mm256_storeu_ps(out + i, low_down);
    _mm256_storeu_ps(out + i + 8, high_down);
  }
  if (!_mm256_testz_si256(differ, differ)) doubt = _mm_set1_epi32(-1);
  if (_mm256_cmpeq_epi32_mask(largest, exponent) != 0) overflow = _mm_set1_epi32(-1);
  return i;
}
ZUK_AVX512_END

}  // namespace

template <int Log2>
void fast_preemphasize(const SampleBufferOf<Log2>& buffer, std::int64_t first_index, int n, double amp_factor,
                       FrameRealsOf<Log2>& reals) {
  const std::int16_t* frame = buffer.samples + (first_index - 1);  // frame[i] is buffer index f + i; frame[-1] exists
  float* out = reals.values;
  const __m128d amp = _mm_set1_pd(amp_factor);
  __m128i doubt = _mm_setzero_si128();
  __m128i overflow = _mm_setzero_si128();
  const SimdLevel level = simd_level();
  int i = level == SimdLevel::AVX512  ? preemphasize_avx512(frame, n, amp_factor, out, doubt, overflow)
          : level >= SimdLevel::AVX2 ? preemphasize_avx2(frame, n, amp_factor, out, doubt, overflow)
                                     : 0;
  // Four samples at a time: the exact integer differences, each times the
  // factor in double, one rounding of an exact product (test 1).
  for (; i + 4 <= n; i += 4) {
    __m128i current = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(frame + i));
    __m128i previous = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(frame + i - 1));
    current = _mm_srai_epi32(_mm_unpacklo_epi16(current, current), 16);
    previous = _mm_srai_epi32(_mm_unpacklo_epi16(previous, previous), 16);
    const __m128i difference = _mm_sub_epi32(current, previous);
    const __m128d low = _mm_mul_pd(_mm_cvtepi32_pd(difference), amp);
    const __m128d high = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(difference, _MM_SHUFFLE(3, 2, 3, 2))), amp);
    sfd::watch_boundary(low, doubt);
    sfd::watch_boundary(high, doubt);
    const __m128 values = _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
    overflow = _mm_or_si128(overflow, sfd::not_finite(values));
    _mm_storeu_ps(out + i, values);
  }
  bool tail_overflow = false;
  for (; i < n; ++i) {
    const int difference = frame[i] - frame[i - 1];
    out[i] = to_single(ext(difference) * amp_factor);
    tail_overflow = tail_overflow || !std::isfinite(out[i]);
  }
  // A product next to a rounding boundary of the singles, or an overflow:
  // the reference's extended products decide, and raise the error at its
  // place.
  if (tail_overflow || !sfd::all_clear(doubt) || !sfd::all_clear(overflow)) {
    count_fallback(Fallback::PREEMPHASIS);
    preemphasize(buffer, first_index, n, amp_factor, reals);
  }
}

namespace {

// t rounded to 24 significant bits, a half to the even neighbour; t >= 2^24.
std::int64_t round_to_single(std::int64_t t) {
  const int shift = 64 - __builtin_clzll(static_cast<std::uint64_t>(t)) - 24;
  const std::int64_t half = std::int64_t{1} << (shift - 1);
  return (t + half - 1 + ((t >> shift) & 1)) & -(std::int64_t{1} << shift);
}

// A binade whose single's unit is u = 2^k, for blocks of eight squares.
struct Binade {
  static constexpr int SIZE = 8;
  __m128i shift, rest_mask, half;
  explicit Binade(int k)
      : shift(_mm_cvtsi32_si128(k)), rest_mask(_mm_set1_epi32((1 << k) - 1)), half(_mm_set1_epi32(1 << (k - 1))) {}
};

// Eight squares q of a block, lanes 0..3 and 4..7: the units each adds on
// its own, m = q >> k plus one where its rest q mod u is above u / 2, and
// the rests.
struct BlockSquares {
  __m128i add_low, add_high, rest_low, rest_high;
};

inline BlockSquares block_squares(const std::int16_t* samples, const Binade& b) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples));
  const __m128i low = _mm_unpacklo_epi16(x, zero), high = _mm_unpackhi_epi16(x, zero);
  const __m128i q_low = _mm_madd_epi16(low, low), q_high = _mm_madd_epi16(high, high);
  const __m128i rest_low = _mm_and_si128(q_low, b.rest_mask), rest_high = _mm_and_si128(q_high, b.rest_mask);
  // m, minus -1 where the rest is above the half.
  return {_mm_sub_epi32(_mm_srl_epi32(q_low, b.shift), _mm_cmpgt_epi32(rest_low, b.half)),
          _mm_sub_epi32(_mm_srl_epi32(q_high, b.shift), _mm_cmpgt_epi32(rest_high, b.half)), rest_low, rest_high};
}

// The units the block's squares add on their own: the 64-bit sum of the
// lanes (each at most 2^29 + 1, as k >= 1; their sum maybe beyond 32 bits).
inline std::int64_t units_added(const BlockSquares& q) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i two =
      _mm_add_epi64(_mm_add_epi64(_mm_unpacklo_epi32(q.add_low, zero), _mm_unpackhi_epi32(q.add_low, zero)),
                    _mm_add_epi64(_mm_unpacklo_epi32(q.add_high, zero), _mm_unpackhi_epi32(q.add_high, zero)));
  return _mm_cvtsi128_si64(_mm_add_epi64(two, _mm_unpackhi_epi64(two, two)));
}

// The sign bits of eight 32-bit lanes, lane j as bit j.
inline unsigned lane_bits(__m128i low, __m128i high) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(_mm_packs_epi32(low, high), _mm_setzero_si128())));
}

// Lane j as bit j: its square is a tie (its rest is exactly u / 2); its own
// units are odd.
inline unsigned tie_lanes(const BlockSquares& q, const Binade& b) {
  return lane_bits(_mm_cmpeq_epi32(q.rest_low, b.half), _mm_cmpeq_epi32(q.rest_high, b.half));
}

inline unsigned odd_lanes(const BlockSquares& q) {
  return lane_bits(_mm_slli_epi32(q.add_low, 31), _mm_slli_epi32(q.add_high, 31));
}

// The same sixteen squares at a time with AVX2, where most of a loud
// frame's squares are added: the block's work in 256-bit lanes and the
// lanes' bits sixteen to a mask, so the units, the test for the end of the
// binade and the ties' bit arithmetic cost half as much a square.
struct WideBinade {
  static constexpr int SIZE = 16;
  __m128i shift;
  __m256i rest_mask, half;
  __attribute__((target("avx2"))) explicit WideBinade(int k)
      : shift(_mm_cvtsi32_si128(k)),
        rest_mask(_mm256_set1_epi32((1 << k) - 1)),
        half(_mm256_set1_epi32(1 << (k - 1))) {}
};

struct WideBlockSquares {
  __m256i add_low, add_high, rest_low, rest_high;  // squares 0..7 and 8..15, in order
};

__attribute__((target("avx2"))) inline WideBlockSquares block_squares(const std::int16_t* samples,
                                                                      const WideBinade& b) {
  // Each sample with a zero above it: the multiply-add gives its square.
  const __m256i low = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples)));
  const __m256i high = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 8)));
  const __m256i q_low = _mm256_madd_epi16(low, low), q_high = _mm256_madd_epi16(high, high);
  const __m256i rest_low = _mm256_and_si256(q_low, b.rest_mask), rest_high = _mm256_and_si256(q_high, b.rest_mask);
  return {_mm256_sub_epi32(_mm256_srl_epi32(q_low, b.shift), _mm256_cmpgt_epi32(rest_low, b.half)),
          _mm256_sub_epi32(_mm256_srl_epi32(q_high, b.shift), _mm256_cmpgt_epi32(rest_high, b.half)), rest_low,
          rest_high};
}

__attribute__((target("avx2"))) inline std::int64_t units_added(const WideBlockSquares& q) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i pairs = _mm256_add_epi32(q.add_low, q.add_high);  // below 2^31
  const __m256i four = _mm256_add_epi64(_mm256_unpacklo_epi32(pairs, zero), _mm256_unpackhi_epi32(pairs, zero));
  const __m128i two = _mm_add_epi64(_mm256_castsi256_si128(four), _mm256_extracti128_si256(four, 1));
  return _mm_cvtsi128_si64(_mm_add_epi64(two, _mm_unpackhi_epi64(two, two)));
}

__attribute__((target("avx2"))) inline unsigned wide_lane_bits(__m256i low, __m256i high) {
  return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(low))) |
         static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(high))) << 8;
}

__attribute__((target("avx2"))) inline unsigned tie_lanes(const WideBlockSquares& q, const WideBinade& b) {
  return wide_lane_bits(_mm256_cmpeq_epi32(q.rest_low, b.half), _mm256_cmpeq_epi32(q.rest_high, b.half));
}

__attribute__((target("avx2"))) inline unsigned odd_lanes(const WideBlockSquares& q) {
  return wide_lane_bits(_mm256_slli_epi32(q.add_low, 31), _mm256_slli_epi32(q.add_high, 31));
}

// Blocks of SIZE squares while the sum stays in the binade, each adding
// the units `added_by(samples, units)` gives for it with `units` before it.
// Returns the first sample not added; `units` moves on. Inlined into each
// caller, with its instruction set.
template <int SIZE, class Added>
[[gnu::always_inline]] inline int binade_blocks(const std::int16_t* frame, int i, int n, std::int64_t& units,
                                                std::int64_t units_limit, const Added& added_by) {
  for (; i + SIZE <= n; i += SIZE) {
    const std::int64_t added = added_by(frame + i, units);
    if (units + added >= units_limit) break;  // leaves the binade: step by step
    units += added;
  }
  return i;
}

// Blocks in a binade whose unit u = 2^k has k even: no square is a tie
// there (a rest of exactly u / 2 = 2^(k-1) would need a square whose count
// of factors 2 is odd), so each square rounds on its own.
inline int even_binade_blocks(const std::int16_t* frame, int i, int n, int k, std::int64_t& units,
                              std::int64_t units_limit) {
  const Binade binade(k);
  return binade_blocks<Binade::SIZE>(frame, i, n, units, units_limit, [&](const std::int16_t* samples, std::int64_t) {
    return units_added(block_squares(samples, binade));
  });
}

__attribute__((target("avx2"))) int even_binade_wide_blocks(const std::int16_t* frame, int i, int n, int k,
                                                            std::int64_t& units, std::int64_t units_limit) {
  const WideBinade binade(k);
  return binade_blocks<WideBinade::SIZE>(
      frame, i, n, units, units_limit, [&](const std::int16_t* samples, std::int64_t) __attribute__((target("avx2"))) {
        return units_added(block_squares(samples, binade));
      });
}

// The extra units of a block's ties in a binade of odd k (below), lane j
// of the block as bit j of `odd` and `ties` (odd_lanes, tie_lanes), up to
// sixteen lanes, with `units` before the block.
__attribute__((target("bmi2,popcnt"))) inline std::int64_t tie_units(unsigned odd, unsigned ties, std::int64_t units) {
  // Parities of the units added since the block's start up to each lane;
  // at a tie that is the parity before it, as a tie's m is even.
  unsigned before = odd;
  before ^= before << 1;
  before ^= before << 2;
  before ^= before << 4;
  before ^= before << 8;
  // At the ties, in order: the parity since the start, or since the last
  // tie (the units were even then).
  const unsigned at_ties = _pext_u32(before, ties);
  const unsigned count = static_cast<unsigned>(__builtin_popcount(ties));
  const unsigned extra = (at_ties ^ (at_ties << 1)) & ((1u << count) - 1);
  // With odd units before the block, the first tie's extra unit flips.
  const std::int64_t any_tie = ties != 0;
  return __builtin_popcount(extra) + (units & 1) * any_tie * (1 - 2 * static_cast<std::int64_t>(extra & 1));
}

// Blocks where k is odd (of eight or sixteen squares: BinadeOf is Binade
// or WideBinade), and a square q = m u + u / 2 is a tie: q = 2^(k-1) o^2
// with o odd, so m = (o^2 - 1) / 2 is even (o^2 = 1 mod 8). A tie adds m
// units, one more when the units before it are odd (a half to even), and
// leaves them even. So a tie's extra unit is the parity of the units added
// since the block's start, or since the last tie, with the units before
// the block for the first tie: bit arithmetic over the lanes' parities,
// where only the first tie's depends on the units before the block.
template <class BinadeOf>
__attribute__((target("avx2,bmi2,popcnt"))) int odd_binade_blocks(const std::int16_t* frame, int i, int n, int k,
                                                                  std::int64_t& units, std::int64_t units_limit) {
  const BinadeOf binade(k);
  return binade_blocks<BinadeOf::SIZE>(
      frame, i, n, units,
      units_limit, [&](const std::int16_t* samples, std::int64_t before) __attribute__((target("avx2,bmi2,popcnt"))) {
        const auto q = block_squares(samples, binade);
        return units_added(q) + tie_units(odd_lanes(q), tie_lanes(q, binade), before);
      });
}

// 2^k as a double, for 0 <= k < 1000.
double double_power_of_two(int k) { return std::bit_cast<double>(static_cast<std::uint64_t>(1023 + k) << 52); }

}  // namespace

template <int Log2>
float fast_frame_level_db(const SampleBufferOf<Log2>& buffer, std::int64_t first_index, int n, float amp_factor) {
  const std::int16_t* frame = buffer.samples + (first_index - 1);
  // The reference's running sum is a single after every addition of an
  // exact square. Every such sum is an integer below 2^43 (at most 4096
  // squares of at most 2^30; a single at or above 2^23 is an integer, one
  // below it that came from rounding an integer is exact), so the extended
  // addition is exact and the single is the integer sum rounded to 24
  // significant bits, a half to even.
  // Below 2^24 nothing rounds: plain integer additions.
  constexpr std::int64_t EXACT_BELOW = std::int64_t{1} << 24;
  std::int64_t sum = 0;
  int i = 0;
  for (; i < n; ++i) {
    const std::int64_t t = sum + std::int32_t{frame[i]} * frame[i];
    if (t >= EXACT_BELOW) break;
    sum = t;
  }
  // Above, while the sum stays in one binade [2^e, 2^(e+1)) the single's
  // unit is u = 2^(e-23). The sum is kept biased by C = 1.5 * 2^(e+29),
  // whose double unit is u too: adding a square to the biased sum rounds
  // the true sum to a multiple of u, a half to the even multiple (C / u
  // is even), exactly the single's rounding; one double addition a step.
  // A step that leaves the binade (the sum never decreases) is redone in
  // integers and the bias moved on.
  //
  // Blocks of eight squares add their units at once while the sum stays in
  // the binade: where k is even (no square is a tie), and with AVX2 (and
  // BMI2) where k is odd too, the ties settled by the lanes' parities; with
  // AVX2 blocks of sixteen first.
  constexpr std::int64_t UNITS_LIMIT = std::int64_t{1} << 24;  // 2^(e+1) / u
  const bool avx2 = simd_level() >= SimdLevel::AVX2;
  while (i < n) {
    sum = round_to_single(sum + std::int32_t{frame[i]} * frame[i]);
    ++i;
    const int e = 63 - __builtin_clzll(static_cast<std::uint64_t>(sum));
    const int k = e - 23;  // at least 1: the sum is at least 2^24 here
    if (k % 2 == 0 || avx2) {
      std::int64_t units = sum >> k;
      if (avx2) {
        i = k % 2 == 0 ? even_binade_wide_blocks(frame, i, n, k, units, UNITS_LIMIT)
                       : odd_binade_blocks<WideBinade>(frame, i, n, k, units, UNITS_LIMIT);
      }
      // Eight squares at a time for what is left of the binade.
      i = k % 2 == 0 ? even_binade_blocks(frame, i, n, k, units, UNITS_LIMIT)
                     : odd_binade_blocks<Binade>(frame, i, n, k, units, UNITS_LIMIT);
      sum = units << k;
    }
    const double bias = 1.5 * double_power_of_two(e + 29);
    const double limit = bias + double_power_of_two(e + 1);
    double biased = bias + static_cast<double>(sum);  // exact
    for (; i < n; ++i) {
      const double next = biased + static_cast<double>(std::int32_t{frame[i]} * frame[i]);
      if (next >= limit) break;
      biased = next;
    }
    sum = static_cast<std::int64_t>(biased - bias);  // exact
  }
  const float total = static_cast<float>(sum);  // exact: sum has 24 significant bits at most

  // From here as frame_level_db.
  if (!(total > 0)) return LEVEL_FLOOR_DB;
  const Extended power = ext(amp_factor) * amp_factor * total / n;
  if (!(power > 0)) return LEVEL_FLOOR_DB;
  return to_single(10.0L * std::log(power) / std::log(10.0L));
}

template void fast_preemphasize(const SampleBufferOf<10>&, std::int64_t, int, double, FrameRealsOf<10>&);
template void fast_preemphasize(const SampleBufferOf<11>&, std::int64_t, int, double, FrameRealsOf<11>&);
template void fast_preemphasize(const SampleBufferOf<12>&, std::int64_t, int, double, FrameRealsOf<12>&);
template float fast_frame_level_db(const SampleBufferOf<10>&, std::int64_t, int, float);
template float fast_frame_level_db(const SampleBufferOf<11>&, std::int64_t, int, float);
template float fast_frame_level_db(const SampleBufferOf<12>&, std::int64_t, int, float);

}  // namespace zuk
