// The boundary watch of the fast paths: which doubles may be a rounding
// boundary of the singles, by the scalar test, the gathered flags and the
// running minimum of the keys, which must all agree.
#include "core/single_from_double.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/simd_level.h"

namespace zuk {
namespace {

namespace sfd = single_from_double;

struct Case {
  double value;
  bool flagged;
};

std::vector<Case> cases() {
  const double midpoint = 1.0 + 0x1p-24;  // halfway between 1 and the next single
  return {
      {midpoint, true},
      {-midpoint, true},
      {std::nextafter(midpoint, 2.0), false},
      {std::nextafter(midpoint, 0.0), false},
      {0x1.fffffep127 + 0x1p103, true},  // the overflow threshold
      {3.0 * 0x1p-25 + 1.0, false},
      {0x1p-150, true},  // the denormals' boundaries
      {-0x1p-130, true},
      {std::nextafter(0x1p-126, 0.0), true},
      {0x1p-126, false},
      {std::nextafter(0x1p-150, 0.0), false},
      {0.0, false},
      {-0.0, false},
      {1.0, false},
      {0.1, false},
      {-12345.678, false},
      {1e300, false},
  };
}

TEST(SingleFromDouble, ScalarWatchFlagsTheBoundaries) {
  for (const Case& c : cases()) EXPECT_EQ(sfd::may_be_boundary(c.value), c.flagged) << c.value;
}

bool gathered(double a, double b) {
  __m128i doubt = _mm_setzero_si128();
  sfd::watch_boundary(_mm_set_pd(b, a), doubt);
  return !sfd::all_clear(doubt);
}

__attribute__((target("avx2"))) bool lowest_key_flags(const std::vector<double>& run, int lane) {
  __m256i lowest = sfd::no_key();
  for (const double v : run) {
    double lanes[4] = {1.0, 1.0, 1.0, 1.0};
    lanes[lane] = v;
    sfd::keep_lowest_key(_mm256_loadu_pd(lanes), lowest);
  }
  alignas(32) long long doubt[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(doubt), sfd::doubt_of_lowest(lowest));
  for (int l = 0; l < 4; ++l)
    if (l != lane && doubt[l] != 0) ADD_FAILURE() << "lane " << l << " flagged by lane " << lane;
  return doubt[lane] != 0;
}

TEST(SingleFromDouble, VectorWatchesAgreeWithTheScalarOne) {
  const std::vector<Case> all = cases();
  for (const Case& c : all) {
    EXPECT_EQ(gathered(c.value, 1.0), c.flagged) << c.value;
    EXPECT_EQ(gathered(1.0, c.value), c.flagged) << c.value;
  }
  if (!simd_level_supported(SimdLevel::AVX2)) GTEST_SKIP() << "this processor lacks AVX2";
  // Runs of ordinary values with one case in every place: the lowest key
  // flags the run exactly when the case is flagged, in its lane only.
  for (const Case& c : all) {
    for (int place = 0; place < 3; ++place) {
      std::vector<double> run = {0.75, -3.5, 1e-20};
      run[place] = c.value;
      for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(lowest_key_flags(run, lane), c.flagged) << c.value;
    }
  }
}

}  // namespace
}  // namespace zuk
