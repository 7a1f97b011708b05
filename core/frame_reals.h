// The current frame as reals: what the framing hands to the transform.
#pragma once

#include "core/sizes.h"

namespace zuk {

// The frame after pre-emphasis and amplitude scaling; values 0..n-1 are
// the frame's, for a frame of n samples (at most 2^Log2).
template <int Log2>
struct FrameRealsOf {
  float values[TransformSizes<Log2>::FRAME_MAX];
};

using FrameReals = FrameRealsOf<FFT_LOG2>;

}  // namespace zuk
