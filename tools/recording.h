// Reading one channel of a recording as the signed 16-bit samples zuk
// takes, with libsndfile (WAV, FLAC, AIFF and every other format it knows).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zuk::run {

struct Recording {
  int rate_hz = 0;
  int channels = 0;
  std::int64_t frames = 0;  // samples per channel
  // The chosen channel as zuk's stream carries it: two bytes a sample,
  // least significant first. The whole channel is held: a 10-minute mono
  // recording at 22.05 kHz is about 26 MB.
  std::vector<std::uint8_t> stream;
};

// Any reason the recording cannot be used; what() is a sentence for people.
class RecordingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads channel `channel` (counted from 1). Integer formats are converted
// to 16 bits by libsndfile. Floating-point data is taken with full scale
// at +-1.0 and written as round(x * 32768), clipped to -32768..32767, so a
// 16-bit signal stored as floats comes back sample for sample.
Recording read_recording(const std::string& path, int channel);

}  // namespace zuk::run
