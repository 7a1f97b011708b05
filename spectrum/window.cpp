/*
 * Fills the caller's window table in place, for the transform sizes instantiated at the end.
 */
#include "spectrum/window.h"

#include "core/precision.h"

namespace zuk {

template <int Log2>
void build_window(WindowTableOf<Log2>& table, int n) {
  table.n = n > 0 ? n : 0;
  for (int i = 0; i < n; ++i) {
    const Extended angle = (ext(i) + 0.5L) * TWO_PI_EXT / n;
    // For n > 1 the cosines sum to zero, so dividing by 0.54 n makes the weights sum to 1.
    table.w[i] = to_single((0.54L - 0.46L * std::cos(angle)) / (ext(n) * 0.54L));
  }
}

template void build_window(WindowTableOf<10>&, int);
template void build_window(WindowTableOf<11>&, int);
template void build_window(WindowTableOf<12>&, int);

}  // namespace zuk
