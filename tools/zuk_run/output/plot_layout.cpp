/*
 * Picks tick steps from a span alone, and gives labels their rows by remembering where each row
 * last ended, so labels must come in order of rising position.
 */
#include "tools/zuk_run/output/plot_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zuk::zuk_run {

double nice_step(double span, int count) {
  if (!(span > 0)) return 1;
  const double raw = span / count;
  const double power = std::pow(10, std::floor(std::log10(raw)));
  // For a span of 37 and a count of 5, raw is 7.4 and power is 1, so the step is 10.
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    if (raw <= m * power) return m * power;
  }
  return 10 * power;
}

double level_step(double span_db) { return span_db > 60 ? 20 : 10; }

LabelRows::LabelRows(int rows, double gap)
    : ends_(static_cast<std::size_t>(std::max(rows, 0)), -std::numeric_limits<double>::infinity()), gap_(gap) {}

int LabelRows::place(double x0, double x1) {
  for (std::size_t r = 0; r < ends_.size(); ++r) {
    if (x0 >= ends_[r] + gap_) {
      ends_[r] = x1;
      return static_cast<int>(r);
    }
  }
  return -1;
}

}  // namespace zuk::zuk_run
