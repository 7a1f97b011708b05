/*
 * Scales sample-to-sample differences of one frame into single reals, and measures the frame's
 * level from the raw samples, not from those differences. Both pre-emphasis loops read the sample
 * before the frame, so first_index must be at least 2; the level loop needs only 1. Values are
 * formed in Extended and rounded to single once, except the level's sum, which is rounded at each
 * step.
 */
#include "signal/frame_level.h"

#include "core/precision.h"

namespace zuk {

template <int Log2>
void preemphasize(const SampleBufferOf<Log2>& buffer, std::int64_t first_index, int n, double amp_factor,
                  FrameRealsOf<Log2>& reals) {
  const std::int16_t* frame = buffer.samples + (first_index - 1);  // frame[i] is buffer index f + i
  for (int i = 0; i < n; ++i) {
    const int difference = frame[i] - frame[i - 1];  // exact: -65535..65535
    reals.values[i] = to_single_checked(ext(difference) * amp_factor, site::PREEMPHASIS);
  }
}

template <int Log2>
void preemphasize_by(const SampleBufferOf<Log2>& buffer, std::int64_t first_index, int n, double coefficient,
                     double amp_factor, FrameRealsOf<Log2>& reals) {
  const std::int16_t* frame = buffer.samples + (first_index - 1);
  for (int i = 0; i < n; ++i) {
    // The coefficient weighs the earlier sample before scaling: samples 100 then 200 with
    // coefficient 0.5 and factor 2 give (200 - 50) * 2 = 300.
    const Extended value = ext(frame[i]) - ext(coefficient) * frame[i - 1];
    reals.values[i] = to_single_checked(value * amp_factor, site::PREEMPHASIS);
  }
}

template <int Log2>
float frame_level_db(const SampleBufferOf<Log2>& buffer, std::int64_t first_index, int n, float amp_factor) {
  const std::int16_t* frame = buffer.samples + (first_index - 1);
  float sum = 0;
  for (int i = 0; i < n; ++i) {
    const std::int32_t square = std::int32_t{frame[i]} * frame[i];  // exact
    // Rounding at each addition makes the sum depend on sample order: at 16777216 (2^24) a further
    // square of 1 is lost. Wider or vectorised summing would change the result.
    sum = to_single(ext(sum) + ext(square));
  }
  // An n of 0 or less also leaves sum at 0 and returns here, before the division by n.
  if (!(sum > 0)) return LEVEL_FLOOR_DB;
  const Extended power = ext(amp_factor) * amp_factor * sum / n;
  if (!(power > 0)) return LEVEL_FLOOR_DB;  // amplitude factor 0: no logarithm to take
  // Samples all 2 or -2 with factor 0.5 give power 0.25 * 4 = 1, hence 0 dB.
  return to_single(10.0L * std::log(power) / std::log(10.0L));
}

float single_amp_factor(double amp_factor) { return to_single_checked(ext(amp_factor), site::LEVEL_FACTOR); }

template void preemphasize(const SampleBufferOf<10>&, std::int64_t, int, double, FrameRealsOf<10>&);
template void preemphasize(const SampleBufferOf<11>&, std::int64_t, int, double, FrameRealsOf<11>&);
template void preemphasize(const SampleBufferOf<12>&, std::int64_t, int, double, FrameRealsOf<12>&);
template void preemphasize_by(const SampleBufferOf<10>&, std::int64_t, int, double, double, FrameRealsOf<10>&);
template void preemphasize_by(const SampleBufferOf<11>&, std::int64_t, int, double, double, FrameRealsOf<11>&);
template void preemphasize_by(const SampleBufferOf<12>&, std::int64_t, int, double, double, FrameRealsOf<12>&);
template float frame_level_db(const SampleBufferOf<10>&, std::int64_t, int, float);
template float frame_level_db(const SampleBufferOf<11>&, std::int64_t, int, float);
template float frame_level_db(const SampleBufferOf<12>&, std::int64_t, int, float);

}  // namespace zuk
