// Where the sample stream comes from: the host over standard input, or a
// stream held in memory when zuk's runs are called in-process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zuk {

class SampleSource {
 public:
  // Called once, right before the first read: a host is told here to
  // start sending the stream.
  virtual void begin() {}

  // One read of at most count bytes into bytes: the count read, from 0 to
  // count, and 0 only at the end of the stream.
  virtual std::size_t read(void* bytes, std::size_t count) = 0;

 protected:
  ~SampleSource() = default;
};

// A stream of bytes in memory (signed 16-bit samples, least significant
// byte first), handed out in reads of at most chunk_bytes each, so a test
// can cut it the way a pipe would. The bytes must outlive the source.
class MemorySampleSource final : public SampleSource {
 public:
  explicit MemorySampleSource(std::span<const std::uint8_t> bytes, std::size_t chunk_bytes = SIZE_MAX)
      : bytes_(bytes), chunk_bytes_(chunk_bytes == 0 ? 1 : chunk_bytes) {}

  std::size_t read(void* bytes, std::size_t count) override;

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t chunk_bytes_;
  std::size_t at_ = 0;
};

}  // namespace zuk
