// How often each fast form handed its work to the plain reference: read by
// the benchmarks, which report the share of frames that fall back. Counting
// happens on the fallback branch only, so the common case pays nothing.
#pragma once

#include <cstdint>

namespace zuk {

enum class Fallback {
  PREEMPHASIS,   // fast_preemphasize
  TRANSFORM,     // fast_transform_frame, fast_real_fft: a stage or the unpacking pass formed again, exactly
  POWER,         // fast_subtract_calibration
  ACCUMULATE,    // fast_accumulate_power
  MOMENTS_KHZ,   // an unsettled kHz axis in settle_moments
  MOMENTS_BARK,  // an unsettled Bark axis in settle_moments
  NUMBER_TEXT,   // fast_write_real
};
inline constexpr int FALLBACK_KINDS = 7;

void count_fallback(Fallback kind);

// Fallbacks of that kind since the process started, in every thread.
std::uint64_t fallback_count(Fallback kind);

}  // namespace zuk
