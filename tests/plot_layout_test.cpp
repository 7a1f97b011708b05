/*
 * Checks plot layout arithmetic against fixed tables: the row each label lands in, and the round
 * step chosen for ticks.
 */
#include "tools/zuk_run/output/plot_layout.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace zuk::zuk_run {
namespace {

TEST(PlotLayout, LabelsThatWouldMeetGoToTheNextRowAndBeyondTheLastAreLeftOut) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> labels;
    std::vector<int> rows;
  };
  const Case cases[] = {
      {"apart: all in the first row", {{0, 10}, {20, 30}, {40, 50}}, {0, 0, 0}},
      {"closer than the gap: the next row", {{0, 10}, {12, 20}}, {0, 1}},
      {"just the gap apart: the same row", {{0, 10}, {14, 20}}, {0, 0}},
      {"a pile: three rows, then none", {{0, 10}, {1, 9}, {2, 8}, {3, 7}}, {0, 1, 2, -1}},
      {"the first row again once it has room", {{0, 10}, {5, 15}, {16, 20}}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Three rows and a gap of 4, built anew per case because placement depends on the labels
    // before: after {0, 10}, a label starting at 14 still fits row 0, one at 12 does not.
    LabelRows rows(3, 4);
    std::vector<int> got;
    for (const auto& [x0, x1] : c.labels) got.push_back(rows.place(x0, x1));
    EXPECT_EQ(got, c.rows);
  }
}

TEST(PlotLayout, TicksFallOnRoundSteps) {
  EXPECT_EQ(level_step(5), 10);
  // 60 and 61 pin the boundary between steps 10 and 20.
  EXPECT_EQ(level_step(60), 10);
  EXPECT_EQ(level_step(61), 20);
  EXPECT_EQ(level_step(140), 20);
  struct Case {
    double span;
    int count;
    double step;
  };
  // The quotient goes up to a round step: 70 / 5 = 14 gives 20, 1.2 / 8 = 0.15 gives 0.2; a zero
  // span gives 1.
  for (const Case& c : {Case{10, 5, 2}, Case{1.2, 8, 0.2}, Case{0.3, 5, 0.1}, Case{70, 5, 20}, Case{0, 5, 1}}) {
    EXPECT_DOUBLE_EQ(nice_step(c.span, c.count), c.step) << c.span << " over " << c.count;
  }
}

}  // namespace
}  // namespace zuk::zuk_run
