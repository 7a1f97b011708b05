#include "spectrum/bin_tables.h"

#include <algorithm>
#include <mutex>

#include "core/precision.h"

namespace zuk {

float warp_khz(float f) {
  // The comparisons are on the single f against extended constants; the
  // linear pieces join at 0.15, 0.2 (0.19) and 0.25 kHz.
  if (f < 0.15L) return to_single(0.15L);
  if (f < 0.2L) return to_single(0.8L * f + 0.03L);
  if (f < 0.25L) return to_single(1.2L * f - 0.05L);
  return f;
}

float bark_of_khz(float f) {
  const Extended ratio = ext(f) / 7.5L;
  return to_single(13.0L * std::atan(0.76L * f) + 3.5L * std::atan(ratio * ratio));
}

template <int Log2>
void build_bin_tables(BinTablesOf<Log2>& tables, int m, double sample_ms) {
  if (m < 0) return;
  // As with the window: runs over many short excerpts build the same
  // tables again and again, and their extended arc tangents cost more than
  // such a run's frames, so the process keeps the last tables built.
  static std::mutex mutex;
  static BinTablesOf<Log2> last{};
  static int last_m = -1;
  static double last_sample_ms = 0;
  {
    const std::lock_guard lock(mutex);
    if (m == last_m && sample_ms == last_sample_ms) {
      std::copy(last.bin_khz, last.bin_khz + m + 1, tables.bin_khz);
      std::copy(last.bin_bark, last.bin_bark + m + 1, tables.bin_bark);
      std::copy(last.bin_bark_step, last.bin_bark_step + m + 1, tables.bin_bark_step);
      return;
    }
  }
  for (int i = 0; i <= m; ++i) {
    const float raw = to_single(ext(i) * 0.5L / (ext(m) * sample_ms));
    const float f = warp_khz(raw);
    tables.bin_khz[i] = f;
    tables.bin_bark[i] = bark_of_khz(f);
    tables.bin_bark_step[i] = i == 0 ? 0.0f : to_single(ext(tables.bin_bark[i]) - tables.bin_bark[i - 1]);
  }
  const std::lock_guard lock(mutex);
  std::copy(tables.bin_khz, tables.bin_khz + m + 1, last.bin_khz);
  std::copy(tables.bin_bark, tables.bin_bark + m + 1, last.bin_bark);
  std::copy(tables.bin_bark_step, tables.bin_bark_step + m + 1, last.bin_bark_step);
  last_m = m;
  last_sample_ms = sample_ms;
}

template void build_bin_tables(BinTablesOf<10>&, int, double);
template void build_bin_tables(BinTablesOf<11>&, int, double);
template void build_bin_tables(BinTablesOf<12>&, int, double);

}  // namespace zuk
