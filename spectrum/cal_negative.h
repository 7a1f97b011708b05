// Whether a frame's power spectrum, after a calibration spectrum has been
// subtracted, is still a spectrum over the moments' bins. Subtraction leaves
// negative powers where the calibration exceeds the frame; the moments take
// them as negative weights, and once they weigh much (or the sum is no longer
// positive) the centroid can leave the axis, the sd collapse to 0 and the
// kurtosis run into the thousands, with nothing in the numbers to show it.
#pragma once

namespace zuk {

// The share of the weight that negative powers may carry, |negative sum| /
// (positive sum + |negative sum|), before a frame is flagged.
inline constexpr long double CAL_NEGATIVE_SHARE = 0.1L;

// True when the powers of bins lo..hi (power[lo..hi]) sum to 0 or less, or
// when their negative part carries more than CAL_NEGATIVE_SHARE of the
// weight. Sums in extended precision. False for an empty range (lo > hi),
// which has no moments to mislead.
bool cal_negative(const float* power, int lo, int hi);

}  // namespace zuk
