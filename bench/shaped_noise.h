// Deterministic shaped noise for the benchmarks: 22.05 kHz mono 16-bit
// samples that sound like a run of fricatives. Gaussian-like white noise
// goes through a two-pole resonator whose centre frequency and loudness
// change every 300 ms, cycling through a few fricative-like bands, so the
// spectral moments move over time and every frame is loud.
//
// The same seed gives the same samples on every run, however the samples
// are fetched: the recording file and a stream generated on the fly carry
// the same signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zuk::bench {

inline constexpr int NOISE_RATE_HZ = 22050;

class ShapedNoise {
 public:
  explicit ShapedNoise(std::uint64_t seed = 0x5EED'2205'0000'0001ULL);

  // The next out.size() samples of the signal.
  void fill(std::span<std::int16_t> out);

 private:
  double white();
  void enter_segment(std::size_t index);

  std::uint64_t state_;
  std::size_t segment_ = 0;     // index into the band table, cycling
  std::int64_t left_ = 0;       // samples left in the current segment
  double a1_ = 0, a2_ = 0;      // resonator: y = g x + a1 y1 + a2 y2
  double gain_ = 0;             // unit output variance times the loudness
  double flat_ = 0;             // share of unfiltered noise
  double y1_ = 0, y2_ = 0;
};

}  // namespace zuk::bench
