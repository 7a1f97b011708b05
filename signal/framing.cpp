#include "signal/framing.h"

#include <bit>
#include <cstring>

#include "core/precision.h"

namespace zuk {
namespace {

static_assert(std::endian::native == std::endian::little,
              "samples are read straight into int16 storage, least significant byte first");

// Largest step, in samples, that the 64-bit positions take with room to spare.
constexpr Extended STEP_SAMPLES_MAX = 4611686018427387904.0L;  // 2^62
// Smallest step, in samples: below it a frame would be handed over more
// than 1024 times before its position moves by one sample, and a step
// far smaller (a denormal) would keep the pre-roll walking for ever.
constexpr Extended STEP_SAMPLES_MIN = 1.0L / 1024;

}  // namespace

template <int Log2>
void init_framing(const Settings& s, FrameCursor& cursor, SampleBufferOf<Log2>& buffer) {
  // A run starts only with 0 < window_ms <= FRAME_MAX * sample_ms, so the
  // quotient is positive and at most FRAME_MAX.
  Extended n = round_half_even(ext(s.window_ms) / s.sample_ms);
  if (n > TransformSizes<Log2>::FRAME_MAX) n = TransformSizes<Log2>::FRAME_MAX;
  cursor.window_len = static_cast<int>(n);
  buffer.fill = 0;
  buffer.odd_byte = false;
  buffer.dropped = 0;
  cursor.first_index = 2 - cursor.window_len / 2;
  cursor.actual_ms = s.start_ms;
  cursor.nominal_ms = s.start_ms;

  if (!(s.step_ms > 0)) raise_runtime_error(ERR_FLOAT_INVALID, site::STEP_NOT_POSITIVE);
  if (ext(s.step_ms) / s.sample_ms > STEP_SAMPLES_MAX) raise_runtime_error(ERR_FLOAT_OVERFLOW, site::STEP_TOO_LARGE);
  if (to_double(ext(s.start_ms) + s.step_ms) == s.start_ms)
    raise_runtime_error(ERR_FLOAT_INVALID, site::GRID_STALLED);
  if (ext(s.step_ms) / s.sample_ms < STEP_SAMPLES_MIN) raise_runtime_error(ERR_FLOAT_INVALID, site::STEP_TOO_SMALL);
}

void advance(FrameCursor& cursor, const Settings& s) {
  const Extended k = round_half_even((ext(cursor.nominal_ms) - cursor.actual_ms) / s.sample_ms);
  cursor.first_index += static_cast<std::int64_t>(k);
  cursor.actual_ms = to_double(k * s.sample_ms + cursor.actual_ms);
}

void next_frame(FrameCursor& cursor, const Settings& s) {
  const double previous = cursor.nominal_ms;
  cursor.nominal_ms = to_double_checked(ext(cursor.nominal_ms) + s.step_ms, site::GRID_OVERFLOW);
  // Without this a step lost in the rounding of a large time would hand
  // the same frame over for ever.
  if (cursor.nominal_ms == previous) raise_runtime_error(ERR_FLOAT_INVALID, site::GRID_STALLED);
  advance(cursor, s);
}

void preroll(FrameCursor& cursor, const Settings& s) {
  while (cursor.first_index < 2) next_frame(cursor, s);
}

template <int Log2>
std::size_t refill(SampleBufferOf<Log2>& buffer, FrameCursor& cursor, SampleSource& source) {
  constexpr int keep = KEEP_SAMPLES_OF<Log2>;
  constexpr int capacity = BUFFER_SAMPLES_OF<Log2>;
  char* const bytes = reinterpret_cast<char*>(buffer.samples);
  const std::size_t pending = buffer.odd_byte ? 1 : 0;
  if (buffer.fill > keep) {
    const int shift = buffer.fill - keep;
    std::memmove(bytes, bytes + 2 * static_cast<std::size_t>(shift), 2 * keep + pending);
    buffer.fill = keep;
    buffer.dropped += shift;
    cursor.first_index -= shift;
  }
  // The samples arrive least significant byte first, which is the memory
  // order of int16 on this little-endian machine: no conversion.
  const std::size_t held = 2 * static_cast<std::size_t>(buffer.fill) + pending;
  const std::size_t want = 2 * static_cast<std::size_t>(capacity - buffer.fill);
  const std::size_t got = source.read(bytes + held, want);
  const std::size_t total = pending + got;
  buffer.fill += static_cast<int>(total / 2);
  buffer.odd_byte = total % 2 != 0;
  return got;
}

template void init_framing(const Settings&, FrameCursor&, SampleBufferOf<10>&);
template void init_framing(const Settings&, FrameCursor&, SampleBufferOf<11>&);
template void init_framing(const Settings&, FrameCursor&, SampleBufferOf<12>&);
template std::size_t refill(SampleBufferOf<10>&, FrameCursor&, SampleSource&);
template std::size_t refill(SampleBufferOf<11>&, FrameCursor&, SampleSource&);
template std::size_t refill(SampleBufferOf<12>&, FrameCursor&, SampleSource&);

}  // namespace zuk
