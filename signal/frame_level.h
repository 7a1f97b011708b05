// Pre-emphasis and the level of one frame, for the transforms of 2^10 to
// 2^FFT_LOG2_MAX points (instantiated in the .cpp).
#pragma once

#include <cstdint>

#include "core/frame_reals.h"
#include "signal/framing.h"

namespace zuk {

inline constexpr float LEVEL_FLOOR_DB = -99.99f;  // a frame without energy
inline constexpr float LEVEL_GATE_DB = -80.0f;    // frames at or below this are quiet

// values[i] = (samples[f + i] - samples[f + i - 1]) * amp_factor, formed in
// extended precision, rounded to single; i = 0..n-1. A value beyond the
// single range is runtime error 205.
template <int Log2>
void preemphasize(const SampleBufferOf<Log2>& buffer, std::int64_t first_index, int n, double amp_factor,
                  FrameRealsOf<Log2>& reals);

// The pre-emphasis y[t] = x[t] - coefficient * x[t - 1] of zuk-run's own
// runs: values[i] = (s[f + i] - coefficient * s[f + i - 1]) * amp_factor,
// formed in extended precision, rounded to single, the error as above.
// With coefficient 1 these are preemphasize's values (the difference of
// two samples is exact either way); with 0 the samples themselves.
template <int Log2>
void preemphasize_by(const SampleBufferOf<Log2>& buffer, std::int64_t first_index, int n, double coefficient,
                     double amp_factor, FrameRealsOf<Log2>& reals);

// 10 log10(a^2 * mean square of the raw samples) in dB, as a single. The
// running sum of squares is a single real, rounded after every addition.
// A frame without energy, and an amplitude factor of 0 (a host scale of 0),
// give LEVEL_FLOOR_DB, so such frames are quiet.
template <int Log2>
float frame_level_db(const SampleBufferOf<Log2>& buffer, std::int64_t first_index, int n, float amp_factor);

// amp_factor rounded to single for frame_level_db; one beyond the single
// range is runtime error 205.
float single_amp_factor(double amp_factor);

}  // namespace zuk
