/*
 * Gives the samples of excerpts as 16-bit values, either straight from a byte stream in memory or
 * from a recording file through one block kept between reads. A file read is served from that
 * block when it holds the whole excerpt; otherwise a new block is filled from the excerpt's first
 * sample. Both ways throw rather than give a shortened excerpt.
 */
#include "measure/segments/excerpt_source.h"

#include <algorithm>
#include <stdexcept>

#include "measure/formats/recording.h"

namespace zuk::zuk_run {
namespace {

// Samples read at once: a few frames' worth, so that the frames of a
// segment, which overlap, are read once.
constexpr std::size_t BLOCK_SAMPLES = 1 << 14;

std::int16_t sample_at(const std::uint8_t* bytes) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
}

}  // namespace

void StreamExcerpts::read(std::int64_t first, std::span<std::int16_t> out) {
  const auto from = static_cast<std::uint64_t>(first - 1) * 2;
  if (first < 1 || from + 2 * out.size() > stream_.size()) {
    throw std::runtime_error("an excerpt reaches beyond the recording");
  }
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = sample_at(stream_.data() + from + 2 * i);
}

RecordingExcerpts::RecordingExcerpts(std::string path, int channel)
    : path_(std::move(path)), channel_(channel), reader_(std::make_unique<RecordingReader>(path_, channel_)) {}

RecordingExcerpts::~RecordingExcerpts() = default;

void RecordingExcerpts::read(std::int64_t first, std::span<std::int16_t> out) {
  if (first < 1) throw std::runtime_error("an excerpt starts before the recording");
  const auto in_block = [&] {
    // The whole excerpt has to lie in the block: with 16384 samples held from 1000 on, 513 samples
    // from 16871 just fit, from 16872 they do not.
    return block_first_ > 0 && first >= block_first_ &&
           static_cast<std::uint64_t>(first - block_first_ + static_cast<std::int64_t>(out.size())) * 2 <=
               bytes_.size();
  };
  if (!in_block()) {
    // Skipping only goes forward, and the reader stands at the end of the last block: an excerpt
    // that starts in the block but runs past it opens the file again too.
    if (first - 1 < reader_->frames_read()) reader_ = std::make_unique<RecordingReader>(path_, channel_);
    if (!reader_->skip(first - 1 - reader_->frames_read())) {
      if (reader_->error()) throw RecordingError(*reader_->error());
      throw std::runtime_error("an excerpt starts beyond the end of " + path_);
    }
    // A block of the excerpt and what follows it, as far as the recording goes.
    bytes_.resize(2 * std::max<std::size_t>(out.size(), BLOCK_SAMPLES));
    std::size_t filled = 0;
    while (filled < bytes_.size()) {
      const std::size_t got = reader_->read(std::span(bytes_).subspan(filled));
      if (got == 0) break;
      filled += got;
    }
    if (reader_->error()) throw RecordingError(*reader_->error());
    bytes_.resize(filled);
    block_first_ = first;
    // Near the recording's end the block comes out short, so the test is repeated to find an
    // excerpt it does not fill.
    if (!in_block()) throw std::runtime_error("an excerpt runs beyond the end of " + path_);
  }
  const std::uint8_t* from = bytes_.data() + 2 * (first - block_first_);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = sample_at(from + 2 * i);
}

}  // namespace zuk::zuk_run
