// The sizes that follow from the length of the transform. One number is
// chosen, its log2; every array bound, loop limit and stage count is
// derived from it here, so they cannot drift apart. zuk's transform is
// FFT_LOG2; zuk-run's in-process runs also take the longer ones up to
// FFT_LOG2_MAX, with the same pieces instantiated for their sizes.
#pragma once

#include <cstdint>

namespace zuk {

// 1 doubled e times; 1 for e <= 0. Counted in 16 bits, as bin numbers are.
constexpr std::int16_t power_of_two(int e) {
  std::int16_t p = 1;
  for (int i = 0; i < e; ++i) p = static_cast<std::int16_t>(p * 2);
  return p;
}

inline constexpr int FFT_LOG2 = 10;
inline constexpr int FFT_SIZE = power_of_two(FFT_LOG2);  // real points of the transform
inline constexpr int FRAME_MAX = FFT_SIZE;               // the most samples a frame holds

// The real transform runs as a complex transform of half the length.
inline constexpr int COMPLEX_FFT_LOG2 = FFT_LOG2 - 1;           // its radix-2 stages
inline constexpr int BIN_COUNT = power_of_two(COMPLEX_FFT_LOG2);  // bin of half the sampling rate
inline constexpr int BIN_TABLE_SIZE = BIN_COUNT + 1;              // bins 0..BIN_COUNT

// The sizes of a transform of 2^Log2 real points, as the names above give
// them for zuk's: TransformSizes<FFT_LOG2>::BIN_COUNT == BIN_COUNT.
template <int Log2>
struct TransformSizes {
  static_assert(Log2 >= 2 && Log2 <= 14, "bin numbers and frame lengths are 16-bit integers");
  static constexpr int LOG2 = Log2;
  static constexpr int FFT_SIZE = power_of_two(Log2);
  static constexpr int FRAME_MAX = FFT_SIZE;
  static constexpr int COMPLEX_FFT_LOG2 = Log2 - 1;
  static constexpr int BIN_COUNT = power_of_two(Log2 - 1);
  static constexpr int BIN_TABLE_SIZE = BIN_COUNT + 1;
};

// The longest transform of the in-process runs (4096 points).
inline constexpr int FFT_LOG2_MAX = 12;

static_assert(FFT_LOG2 >= 2 && FFT_LOG2 <= 14, "bin numbers and frame lengths are 16-bit integers");
static_assert(TransformSizes<FFT_LOG2>::BIN_TABLE_SIZE == BIN_TABLE_SIZE);
static_assert(FFT_SIZE == 2 * BIN_COUNT && BIN_TABLE_SIZE == FFT_SIZE / 2 + 1);
// The calibration file holds one line per bin, and the host's window
// prompt names FFT_SIZE * sample_ms: both are part of what zuk speaks.
static_assert(FFT_SIZE == 1024 && BIN_TABLE_SIZE == 513);

}  // namespace zuk
