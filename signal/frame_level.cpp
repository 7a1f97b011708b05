#include "signal/frame_level.h"

#include "core/precision.h"

namespace zuk {

void preemphasize(const SampleBuffer& buffer, std::int64_t first_index, int n, double amp_factor,
                  FrameReals& reals) {
  const std::int16_t* frame = buffer.samples + (first_index - 1);  // frame[i] is buffer index f + i
  for (int i = 0; i < n; ++i) {
    const int difference = frame[i] - frame[i - 1];  // exact: -65535..65535
    reals.values[i] = to_single_checked(ext(difference) * amp_factor, site::PREEMPHASIS);
  }
}

float frame_level_db(const SampleBuffer& buffer, std::int64_t first_index, int n, float amp_factor) {
  const std::int16_t* frame = buffer.samples + (first_index - 1);
  float sum = 0;
  for (int i = 0; i < n; ++i) {
    const std::int32_t square = std::int32_t{frame[i]} * frame[i];  // exact
    sum = to_single(ext(sum) + ext(square));
  }
  if (!(sum > 0)) return LEVEL_FLOOR_DB;
  const Extended power = ext(amp_factor) * amp_factor * sum / n;
  if (!(power > 0)) return LEVEL_FLOOR_DB;  // amplitude factor 0: no logarithm to take
  return to_single(10.0L * std::log(power) / std::log(10.0L));
}

float single_amp_factor(double amp_factor) { return to_single_checked(ext(amp_factor), site::LEVEL_FACTOR); }

}  // namespace zuk
