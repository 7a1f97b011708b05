// Where the samples of excerpts come from: a recording held in memory as
// zuk's stream, or a recording file read where the excerpts are (seeking
// past the rest), so that measuring a few windows of a long recording
// needs neither its time nor its memory.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zuk::zuk_run {

class RecordingReader;

class ExcerptSource {
 public:
  virtual ~ExcerptSource() = default;
  // Samples first .. first + out.size() - 1 (counted from 1) into `out`.
  // Reads in increasing order of `first` are the cheapest. Throws
  // std::runtime_error (RecordingError for a file) when the recording
  // holds no such samples.
  virtual void read(std::int64_t first, std::span<std::int16_t> out) = 0;
};

// A recording in memory: 2 bytes a sample, least significant first.
class StreamExcerpts final : public ExcerptSource {
 public:
  explicit StreamExcerpts(const std::vector<std::uint8_t>& stream) : stream_(stream) {}
  void read(std::int64_t first, std::span<std::int16_t> out) override;

 private:
  const std::vector<std::uint8_t>& stream_;
};

// A recording file, one channel, read in blocks from where an excerpt
// starts; excerpts within the last block (overlapping frames, say) come
// from memory, and a read before it opens the file again.
class RecordingExcerpts final : public ExcerptSource {
 public:
  RecordingExcerpts(std::string path, int channel);
  ~RecordingExcerpts() override;
  void read(std::int64_t first, std::span<std::int16_t> out) override;

  // The reader as it stands: what it read so far (NaN and infinite samples,
  // a short file) is what the warnings tell of.
  const RecordingReader& reader() const { return *reader_; }

 private:
  std::string path_;
  int channel_;
  std::unique_ptr<RecordingReader> reader_;
  std::vector<std::uint8_t> bytes_;  // the last block read
  std::int64_t block_first_ = 0;     // its first sample; 0: none yet
};

}  // namespace zuk::zuk_run
