#include "bench/shaped_noise.h"

#include <cmath>

namespace zuk::bench {
namespace {

constexpr std::int64_t SEGMENT_SAMPLES = NOISE_RATE_HZ * 3 / 10;  // 300 ms
constexpr double PI = 3.14159265358979323846;

struct Band {
  double centre_hz;
  double bandwidth_hz;
  double rms;   // loudness of the segment in sample units
  double flat;  // share of white noise mixed in
};

// Roughly /s/, /sh/, /f/, /x/, a soft /s/ and a quiet /th/: levels from
// about 55 to 75 dB, far above the -80 dB gate.
constexpr Band BANDS[] = {
    {6000, 1500, 4000, 0.10}, {3200, 900, 3000, 0.10}, {5000, 6000, 1200, 0.60},
    {1800, 700, 2500, 0.15},  {8000, 2500, 5000, 0.05}, {4200, 4000, 600, 0.40},
};
constexpr std::size_t BAND_COUNT = sizeof BANDS / sizeof BANDS[0];

}  // namespace

ShapedNoise::ShapedNoise(std::uint64_t seed) : state_(seed) { enter_segment(0); }

// Sum of four uniform values: close enough to Gaussian, unit variance.
double ShapedNoise::white() {
  double sum = 0;
  for (int i = 0; i < 4; ++i) {
    // xorshift64*: fast, and the same sequence everywhere.
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    const std::uint64_t r = state_ * 0x2545F4914F6CDD1DULL;
    sum += static_cast<double>(r >> 11) * 0x1.0p-53 - 0.5;
  }
  return sum * std::sqrt(3.0);  // each uniform has variance 1/12
}

void ShapedNoise::enter_segment(std::size_t index) {
  segment_ = index % BAND_COUNT;
  left_ = SEGMENT_SAMPLES;
  const Band& band = BANDS[segment_];
  const double r = std::exp(-PI * band.bandwidth_hz / NOISE_RATE_HZ);
  const double theta = 2 * PI * band.centre_hz / NOISE_RATE_HZ;
  a1_ = 2 * r * std::cos(theta);
  a2_ = -r * r;
  // Output variance of y = x + a1 y1 + a2 y2 for unit white input.
  const double variance = (1 - a2_) / ((1 + a2_) * ((1 - a2_) * (1 - a2_) - a1_ * a1_));
  gain_ = band.rms / std::sqrt(variance);
  flat_ = band.flat;
}

void ShapedNoise::fill(std::span<std::int16_t> out) {
  for (std::int16_t& sample : out) {
    if (left_ == 0) enter_segment(segment_ + 1);
    --left_;
    const double x = white();
    const double y = x + a1_ * y1_ + a2_ * y2_;
    y2_ = y1_;
    y1_ = y;
    const double rms = BANDS[segment_].rms;
    double v = (1 - flat_) * gain_ * y + flat_ * rms * white();
    v = std::nearbyint(v);
    if (v > 32767) v = 32767;
    if (v < -32768) v = -32768;
    sample = static_cast<std::int16_t>(v);
  }
}

}  // namespace zuk::bench
