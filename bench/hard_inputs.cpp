/*
 * Fills sample buffers with repeatable test signals. fill_hard_input takes its noise from
 * ShapedNoise and computes the other three inputs sample by sample, redrawing their parameters
 * every 2205 samples. fill_small_pattern draws one short pattern from its seed and repeats it.
 * Each call makes its own Choices, so its draws don't depend on earlier calls.
 */
#include "bench/hard_inputs.h"

#include <cmath>

#include "bench/shaped_noise.h"

namespace zuk::bench {
namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int FFT_POINTS = 1024;

// A small deterministic generator for the inputs' choices.
struct Choices {
  std::uint64_t state = 0x9E37'79B9'7F4A'7C15ULL;
  std::uint32_t next() {
    // Unsigned wraparound supplies the modulus 2^64. The shift below keeps the top 31 bits, since
    // the low bits of such a generator repeat with short periods.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

}  // namespace

std::string_view hard_input_name(HardInput input) {
  switch (input) {
    case HardInput::NOISE:
      return "noise";
    case HardInput::CLIPPED_SQUARES:
      return "clipped squares";
    case HardInput::BIN_CENTRE_TONES:
      return "bin-centre tones";
    case HardInput::SILENT_TICKS:
      return "near-silent ticks";
  }
  return "?";
}

void fill_hard_input(HardInput input, std::span<std::int16_t> out) {
  Choices choices;
  const std::size_t count = out.size();
  switch (input) {
    case HardInput::NOISE: {
      ShapedNoise noise;
      noise.fill(out);
      return;
    }
    case HardInput::CLIPPED_SQUARES: {
      // Half periods of 2 to 200 samples, changing every 0.1 s.
      int half = 2;
      for (std::size_t i = 0; i < count; ++i) {
        if (i % 2205 == 0) half = 2 + static_cast<int>(choices.next() % 199);
        // The phase counts from sample 0, not from the last change, so a half period can be cut
        // short: with half 100 drawn at i = 2205, 2205 / 100 = 22 is even and the sign flips at
        // 2300, after 95 samples.
        out[i] = (i / static_cast<std::size_t>(half)) % 2 == 0 ? std::int16_t{32767} : std::int16_t{-32768};
      }
      return;
    }
    case HardInput::BIN_CENTRE_TONES: {
      // Bin k of the 1024-point transform, k changing every 0.1 s, at
      // amplitudes from 1 to full scale.
      int bin = 1;
      double amplitude = 1;
      for (std::size_t i = 0; i < count; ++i) {
        if (i % 2205 == 0) {
          // Gives bins 1 to 511, leaving out the constant bin 0 and bin 512 at half the sampling
          // rate.
          bin = 1 + static_cast<int>(choices.next() % 511);
          amplitude = std::ldexp(1.0, static_cast<int>(choices.next() % 16)) - 0.5;
        }
        out[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * PI * bin * static_cast<double>(i) /
                                                                           FFT_POINTS)));
      }
      return;
    }
    case HardInput::SILENT_TICKS: {
      // A +-1 every 20 to 2000 samples.
      std::size_t gap = 20;
      std::size_t next = 0;
      for (std::size_t i = 0; i < count; ++i) {
        if (i % 2205 == 0) gap = 20 + choices.next() % 1981;
        out[i] = 0;
        if (i == next) {
          out[i] = choices.next() % 2 == 0 ? std::int16_t{1} : std::int16_t{-1};
          // A newly drawn gap counts from the next tick on; the tick already scheduled keeps its
          // place.
          next = i + gap;
        }
      }
      return;
    }
  }
}

void fill_small_pattern(std::uint64_t seed, std::span<std::int16_t> out) {
  Choices choices{seed * 2 + 1};
  const int period = 1 + static_cast<int>(choices.next() % 64);
  const int scale = static_cast<int>(choices.next() % 13);
  std::int16_t pattern[64];
  // Factors of -4 to 4 shifted by at most 12 stay within +-16384, so they fit 16 bits.
  for (int i = 0; i < period; ++i) pattern[i] = static_cast<std::int16_t>((static_cast<int>(choices.next() % 9) - 4) << scale);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = pattern[i % static_cast<std::size_t>(period)];
}

}  // namespace zuk::bench
