/*
 * Sums positive and negative powers separately, so their balance can be judged as well as their
 * total.
 */
#include "spectrum/cal_negative.h"

#include "core/precision.h"

namespace zuk {

bool cal_negative(const float* power, int lo, int hi) {
  if (lo > hi) return false;
  Extended positive = 0, negative = 0;
  for (int k = lo; k <= hi; ++k) {
    if (power[k] > 0) {
      positive += power[k];
    } else {
      negative -= power[k];
    }
  }
  // A NaN power falls into the negative sum and makes this true.
  if (!(positive - negative > 0)) return true;
  // Sums of 8 and 2 are flagged, since 2 exceeds 0.1 * 10.
  return negative > CAL_NEGATIVE_SHARE * (positive + negative);
}

}  // namespace zuk
