// The sample stream, its buffer and the placement of frames in time; the
// buffer sized for the transforms of 2^10 to 2^FFT_LOG2_MAX points
// (instantiated in the .cpp).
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

// The buffer holds four frames of the longest length and keeps two when
// it compacts: the frame that does not fit yet and the sample before it
// are always kept. For zuk's transform 4096 and 2048 samples.
template <int Log2>
inline constexpr int BUFFER_SAMPLES_OF = 4 * TransformSizes<Log2>::FRAME_MAX;
template <int Log2>
inline constexpr int KEEP_SAMPLES_OF = 2 * TransformSizes<Log2>::FRAME_MAX;
inline constexpr int BUFFER_SAMPLES = BUFFER_SAMPLES_OF<FFT_LOG2>;
inline constexpr int KEEP_SAMPLES = KEEP_SAMPLES_OF<FFT_LOG2>;
static_assert(BUFFER_SAMPLES == 4096 && KEEP_SAMPLES == 2048);

// The most recent part of the stream. Buffer index i (1-based, as the
// frame positions count) is samples[i - 1].
template <int Log2>
struct SampleBufferOf {
  // One sample more than BUFFER_SAMPLES: room for the first byte of a
  // sample that a read ended inside, so every read can still ask for
  // 2 * (BUFFER_SAMPLES - fill) bytes, never less than the keep's.
  std::int16_t samples[BUFFER_SAMPLES_OF<Log2> + 1];
  int fill = 0;               // indices 1..fill hold samples
  bool odd_byte = false;      // the first byte of sample fill + 1 has arrived
  std::int64_t dropped = 0;   // samples of the stream compacted away before index 1

  std::int16_t at(std::int64_t index) const { return samples[index - 1]; }
};

using SampleBuffer = SampleBufferOf<FFT_LOG2>;

// Frame positions are counted in 64-bit integers: a step of more samples
// than a 16-bit count holds (one frame a second at 44.1 kHz, say) is simply
// reached by further reads.
struct FrameCursor {
  int window_len = 0;            // n, 0..FRAME_MAX of the run's transform
  std::int64_t first_index = 0;  // buffer index of the frame's first sample
  double nominal_ms = 0;         // the frame's time on the step grid (written out)
  double actual_ms = 0;          // the time the frame's sample position stands for
};

// Sets the cursor at start_ms with an empty buffer; the frame holds at
// most 2^Log2 samples. Refuses, with a runtime
// error before any sample is read, a grid that cannot move forward: a step
// that is not positive, of less than 1/1024 of a sample, or that adding to
// the time does not change (207), or a step of more than 2^62 samples (205).
template <int Log2>
void init_framing(const Settings& s, FrameCursor& cursor, SampleBufferOf<Log2>& buffer);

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
template <int Log2>
std::size_t refill(SampleBufferOf<Log2>& buffer, FrameCursor& cursor, SampleSource& source);

template <int Log2>
bool frame_fits(const SampleBufferOf<Log2>& buffer, const FrameCursor& cursor) {
  return cursor.first_index + cursor.window_len - 1 <= buffer.fill;
}

// The position in the stream (from 0) of the frame's first sample.
template <int Log2>
std::int64_t stream_position(const SampleBufferOf<Log2>& buffer, const FrameCursor& cursor) {
  return buffer.dropped + cursor.first_index - 1;
}

// Hands every complete frame, in time order, to process_frame(buffer,
// cursor) and steps the cursor after each; returns after the read that
// yields 0 bytes.
template <int Log2, typename ProcessFrame>
void frame_loop(SampleBufferOf<Log2>& buffer, FrameCursor& cursor, const Settings& s, SampleSource& source,
                ProcessFrame&& process_frame) {
  for (;;) {
    const std::size_t got = refill(buffer, cursor, source);
    while (frame_fits(buffer, cursor)) {
      process_frame(static_cast<const SampleBufferOf<Log2>&>(buffer), static_cast<const FrameCursor&>(cursor));
      next_frame(cursor, s);
    }
    if (got == 0) return;
  }
}

}  // namespace zuk
