/*
 * Adds up positive powers and the magnitudes of the others separately in one pass, then derives
 * both mark and share from the two sums.
 */
#include "spectrum/cal_negative.h"

#include "core/precision.h"

namespace zuk {

CalNegative cal_negative_of(const float* power, int lo, int hi) {
  CalNegative c;
  if (lo > hi) return c;
  Extended positive = 0, negative = 0;
  bool below_zero = false;
  for (int k = lo; k <= hi; ++k) {
    if (power[k] > 0) {
      positive += power[k];
    } else {
      negative -= power[k];
      below_zero = below_zero || power[k] < 0;
    }
  }
  // Written as !(x > 0) so that a NaN sum is marked too.
  c.marked = below_zero || !(positive - negative > 0);
  const Extended weight = positive + negative;
  // Powers 3 and -1 give 1 / 4.
  c.share = weight > 0 ? to_single(negative / weight) : 0.0F;
  return c;
}

}  // namespace zuk
