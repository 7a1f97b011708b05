// The figures' layout choices that need no drawing: tick steps and where
// the segments' labels stand.
#pragma once

#include <vector>

namespace zuk::zuk_run {

// Steps of 1, 2 or 5 times a power of ten, about `count` of them over the span.
double nice_step(double span, int count);

// The level axis's step: 10 dB, or 20 dB over a span of more than 60 dB,
// so that its ticks fall on the levels a reader knows.
double level_step(double span_db);

// The rows the segments' labels are written in, taken in time order: each
// goes to the lowest row (0, nearest the panels) where it clears the label
// before it by `gap`, and where no row has room it is not written, so
// that labels never print over each other.
class LabelRows {
 public:
  LabelRows(int rows, double gap);
  // The row of a label across x0..x1; -1: not written.
  int place(double x0, double x1);

 private:
  std::vector<double> ends_;  // where each row's last label ends
  double gap_;
};

}  // namespace zuk::zuk_run
