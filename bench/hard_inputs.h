// Recordings built to defeat the fast path's error bounds, for the
// micro-benchmarks' worst cases: 22.05 kHz mono 16-bit samples, every
// frame loud (any sample other than 0 lifts a frame above the gate).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zuk::bench {

enum class HardInput {
  NOISE,             // the benchmark's shaped noise: the typical input
  CLIPPED_SQUARES,   // full-scale squares, -32768 and 32767, of changing period
  BIN_CENTRE_TONES,  // pure tones on the transform's bin centres, one bin after another
  SILENT_TICKS,      // zeros with a lone +-1 every so often: tiny powers, near-empty spectra
};
inline constexpr HardInput HARD_INPUTS[] = {HardInput::NOISE, HardInput::CLIPPED_SQUARES, HardInput::BIN_CENTRE_TONES,
                                            HardInput::SILENT_TICKS};

std::string_view hard_input_name(HardInput input);

// Fills out with the input's samples from its start.
void fill_hard_input(HardInput input, std::span<std::int16_t> out);

// A candidate for the search for values on rounding boundaries: a short
// pattern of small integers times a power of two, repeated. Exact small
// values are what lands a sum or a product exactly on a midpoint of the
// singles; noise almost never does. Pre-emphasis needs no search: with the
// benchmark's scale, sqrt(2), no 16-bit difference gives a product on a
// boundary (the product's 29 bits below a single's last place would have
// to be 1 followed by 28 zeros).
void fill_small_pattern(std::uint64_t seed, std::span<std::int16_t> out);

}  // namespace zuk::bench
