// The frame step of every frame, with the very results of next_frame.
#include <cmath>

#include "core/precision.h"
#include "signal/framing.h"

namespace zuk {

// advance rounds the sample count with nearbyint, which
// keeps the inexact flag as it was by saving and restoring the whole x87
// environment, a cost every frame. rint gives the same integer in the same
// rounding mode (the two differ in nothing but that flag, which no part of
// zuk reads) and is a single frndint.
void fast_next_frame(FrameCursor& cursor, const Settings& s) {
  const double previous = cursor.nominal_ms;
  cursor.nominal_ms = to_double_checked(ext(cursor.nominal_ms) + s.step_ms, site::GRID_OVERFLOW);
  if (cursor.nominal_ms == previous) raise_runtime_error(ERR_FLOAT_INVALID, site::GRID_STALLED);
  const Extended k = std::rint((ext(cursor.nominal_ms) - cursor.actual_ms) / s.sample_ms);
  cursor.first_index += static_cast<std::int64_t>(k);
  cursor.actual_ms = to_double(k * s.sample_ms + cursor.actual_ms);
}

}  // namespace zuk
