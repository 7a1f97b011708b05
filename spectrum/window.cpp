#include "spectrum/window.h"

#include "core/precision.h"

namespace zuk {

void build_window(WindowTable& table, int n) {
  table.n = n > 0 ? n : 0;
  for (int i = 0; i < n; ++i) {
    const Extended angle = (ext(i) + 0.5L) * TWO_PI_EXT / n;
    table.w[i] = to_single((0.54L - 0.46L * std::cos(angle)) / (ext(n) * 0.54L));
  }
}

}  // namespace zuk
