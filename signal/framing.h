// The sample stream, its buffer and the placement of frames in time.
//
// The stream is signed 16-bit samples, least significant byte first, read
// straight into the buffer with single raw reads. Frames of window_len
// samples follow a time grid of step_ms; each frame starts at the sample
// position nearest to its grid time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/settings.h"
#include "core/sizes.h"
#include "signal/sample_source.h"

namespace zuk {

inline constexpr int BUFFER_SAMPLES = 4096;
inline constexpr int KEEP_SAMPLES = 2048;

// The most recent part of the stream. Buffer index i (1-based, as the
// frame positions count) is samples[i - 1].
struct SampleBuffer {
  // One sample more than BUFFER_SAMPLES: room for the first byte of a
  // sample that a read ended inside, so every read can still ask for
  // 8192 - 2 * fill bytes, never less than 4096.
  std::int16_t samples[BUFFER_SAMPLES + 1];
  int fill = 0;               // indices 1..fill hold samples
  bool odd_byte = false;      // the first byte of sample fill + 1 has arrived
  std::int64_t dropped = 0;   // samples of the stream compacted away before index 1

  std::int16_t at(std::int64_t index) const { return samples[index - 1]; }
};

// Frame positions are counted in 64-bit integers: a step of more samples
// than a 16-bit count holds (one frame a second at 44.1 kHz, say) is simply
// reached by further reads.
struct FrameCursor {
  int window_len = 0;            // n, 0..1024
  std::int64_t first_index = 0;  // buffer index of the frame's first sample
  double nominal_ms = 0;         // the frame's time on the step grid (written out)
  double actual_ms = 0;          // the time the frame's sample position stands for
};

// Sets the cursor at start_ms with an empty buffer. Refuses, with a runtime
// error before any sample is read, a grid that cannot move forward: a step
// that is not positive, of less than 1/1024 of a sample, or that adding to
// the time does not change (207), or a step of more than 2^62 samples (205).
void init_framing(const Settings& s, FrameCursor& cursor, SampleBuffer& buffer);

// Moves first_index and actual_ms to the sample position nearest nominal_ms.
void advance(FrameCursor& cursor, const Settings& s);

// nominal_ms += step_ms, then advance. A time that no longer grows is
// runtime error 207, one beyond the doubles 205.
void next_frame(FrameCursor& cursor, const Settings& s);

// Skips grid frames whose first sample lies before buffer index 2.
void preroll(FrameCursor& cursor, const Settings& s);

// Compacts the buffer when more than KEEP_SAMPLES are held, then one read
// from the source that reaches to the end of the buffer. Returns the byte count read. A
// read that ends inside a sample keeps that byte: the next read goes on
// behind it, so the samples are the same however the stream is cut into
// reads. A byte left over at the end of the stream belongs to no sample.
std::size_t refill(SampleBuffer& buffer, FrameCursor& cursor, SampleSource& source);

inline bool frame_fits(const SampleBuffer& buffer, const FrameCursor& cursor) {
  return cursor.first_index + cursor.window_len - 1 <= buffer.fill;
}

// The position in the stream (from 0) of the frame's first sample.
inline std::int64_t stream_position(const SampleBuffer& buffer, const FrameCursor& cursor) {
  return buffer.dropped + cursor.first_index - 1;
}

// Hands every complete frame, in time order, to process_frame(buffer,
// cursor) and steps the cursor after each; returns after the read that
// yields 0 bytes.
template <typename ProcessFrame>
void frame_loop(SampleBuffer& buffer, FrameCursor& cursor, const Settings& s, SampleSource& source,
                ProcessFrame&& process_frame) {
  for (;;) {
    const std::size_t got = refill(buffer, cursor, source);
    while (frame_fits(buffer, cursor)) {
      process_frame(static_cast<const SampleBuffer&>(buffer), static_cast<const FrameCursor&>(cursor));
      next_frame(cursor, s);
    }
    if (got == 0) return;
  }
}

}  // namespace zuk
