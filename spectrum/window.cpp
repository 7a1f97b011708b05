#include "spectrum/window.h"

#include <algorithm>
#include <mutex>

#include "core/precision.h"

namespace zuk {

template <int Log2>
void build_window(WindowTableOf<Log2>& table, int n) {
  table.n = n > 0 ? n : 0;
  // Runs over many short excerpts (a recording's segments) build the same
  // window once each, and its extended cosines cost more than such a run's
  // frames: the process keeps the last window built, the same singles.
  static std::mutex mutex;
  static WindowTableOf<Log2> last{};
  {
    const std::lock_guard lock(mutex);
    if (n > 0 && last.n == n) {
      std::copy(last.w, last.w + n, table.w);
      return;
    }
  }
  for (int i = 0; i < n; ++i) {
    const Extended angle = (ext(i) + 0.5L) * TWO_PI_EXT / n;
    table.w[i] = to_single((0.54L - 0.46L * std::cos(angle)) / (ext(n) * 0.54L));
  }
  if (n > 0) {
    const std::lock_guard lock(mutex);
    std::copy(table.w, table.w + n, last.w);
    last.n = n;
  }
}

template void build_window(WindowTableOf<10>&, int);
template void build_window(WindowTableOf<11>&, int);
template void build_window(WindowTableOf<12>&, int);

}  // namespace zuk
