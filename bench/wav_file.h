// The plain 16-bit PCM WAV files of the benchmark recordings.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zuk::bench {

class WavError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes `seconds` of ShapedNoise as a mono 16-bit WAV file at
// NOISE_RATE_HZ; returns the number of samples written.
std::int64_t write_noise_wav(const std::string& path, double seconds);

struct WavData {
  int rate_hz = 0;
  int channels = 0;
  // The data chunk as zuk's stream carries it: 16-bit samples, least
  // significant byte first (the WAV byte order).
  std::vector<std::uint8_t> bytes;
};

// Reads a 16-bit PCM WAV file; only mono files are accepted.
WavData read_mono_wav(const std::string& path);

}  // namespace zuk::bench
