// The current frame as reals: what the framing hands to the transform.
#pragma once

#include "core/sizes.h"

namespace zuk {

// The frame after pre-emphasis and amplitude scaling; values 0..n-1 are
// the frame's, for a frame of n samples.
struct FrameReals {
  float values[FRAME_MAX];
};

}  // namespace zuk
