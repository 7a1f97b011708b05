// Reading one channel of a recording as the signed 16-bit samples zuk
// takes, with libsndfile (WAV, FLAC, AIFF and every other format it knows).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace zuk::zuk_run {

// Any reason the recording cannot be used; what() is a sentence for people.
class RecordingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a recording may be. zuk-run reads every recording more than once
// (its header for the rate, then its samples, for some checks again), which
// a pipe or a device cannot give, and a FIFO without a writer would keep
// the open waiting: it takes regular files only, and opens without
// waiting. A single reading (the Python module's) takes any file, as
// open() would.
enum class RecordingFile { regular, any };

// A recording opened for reading channel `channel` (counted from 1), block
// by block, as zuk's stream carries it: two bytes a sample, least
// significant first. Integer formats are converted to 16 bits by
// libsndfile. Formats whose samples are reals (floating-point data, and the
// lossy codecs Vorbis, Opus and MPEG audio) are taken with full scale at
// +-1.0 and written as sample_of_real gives, so a 16-bit signal stored as
// floats comes back sample for sample and a codec's overshoot is clipped.
class RecordingReader {
 public:
  // Throws RecordingError when the file cannot be opened as a recording
  // (or, with RecordingFile::regular, is no regular file), gives no
  // sampling rate, or has no such channel.
  RecordingReader(const std::string& path, int channel, RecordingFile kind = RecordingFile::regular);
  RecordingReader(const RecordingReader&) = delete;
  RecordingReader& operator=(const RecordingReader&) = delete;
  ~RecordingReader();

  int rate_hz() const;
  int channels() const;
  // The samples per channel the file's header announces; 0 when unknown.
  std::int64_t announced_frames() const;
  // Whether announced_frames() is the count the file holds, and a seek
  // lands on the very sample: data stored sample by sample (PCM, floats,
  // A-law and mu-law, FLAC) that is no shorter than its header says.
  // Decoded lossy data (Vorbis, Opus, MPEG) may hold more or fewer.
  bool exact_length() const;
  // Whether the samples are decoded from lossy data (Vorbis, Opus, MPEG).
  bool lossy() const;

  // Fills the front of `bytes` with the next samples (whole samples only)
  // and returns how many bytes it wrote; 0 at the end of the recording and
  // after a failed read, which error() then describes. `bytes` holds at
  // least 2 bytes.
  std::size_t read(std::span<std::uint8_t> bytes);
  // Passes over the next `samples` samples (by seeking where the file
  // allows it); false when the recording ends or fails before them.
  bool skip(std::int64_t samples);
  const std::optional<std::string>& error() const { return error_; }
  std::int64_t frames_read() const { return frames_read_; }
  // Samples of the channel read so far that were NaN (taken as 0) or
  // infinite (clipped).
  std::int64_t nan_samples() const { return nan_samples_; }
  std::int64_t infinite_samples() const { return infinite_samples_; }
  // When the file holds less sample data than its header announces (a cut
  // WAV or AIFF file, which libsndfile reads as far as it goes): the line of
  // libsndfile's log that says so, e.g. "data : 16000 (should be 4000)".
  const std::optional<std::string>& short_data() const { return short_data_; }

 private:
  struct File;
  std::unique_ptr<File> file_;
  std::optional<std::string> error_;
  std::optional<std::string> short_data_;
  std::int64_t frames_read_ = 0;
  std::int64_t nan_samples_ = 0;
  std::int64_t infinite_samples_ = 0;
};

// A real sample with full scale at +-1.0 as a 16-bit one: round(x * 32768)
// (halves to even), clipped to -32768..32767; NaN gives 0.
std::int16_t sample_of_real(double x);

struct Recording {
  int rate_hz = 0;
  int channels = 0;
  std::int64_t frames = 0;  // samples per channel
  // The chosen channel as zuk's stream carries it. The whole channel is
  // held: a 10-minute mono recording at 22.05 kHz is about 26 MB.
  std::vector<std::uint8_t> stream;
};

// Reads channel `channel` of the whole recording at once (see
// RecordingReader); a failed read throws RecordingError.
Recording read_recording(const std::string& path, int channel, RecordingFile kind = RecordingFile::regular);

}  // namespace zuk::zuk_run
