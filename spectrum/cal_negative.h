// Whether a frame's power spectrum, after a calibration spectrum has been
// subtracted, is still a spectrum over the moments' bins. Subtraction leaves
// negative powers where the calibration exceeds the frame; the moments take
// them as negative weights, and even a small negative weight can send the
// centroid off the axis, collapse the sd to 0 and run the kurtosis into the
// thousands, with nothing in the numbers to show it. So every frame with a
// negative power is marked, and the share of the weight its negative powers
// carry is given, for a user to set a cut of their own.
#pragma once

namespace zuk {

struct CalNegative {
  // A power of the bins below 0, or their sum 0 or less.
  bool marked = false;
  // |negative sum| / (positive sum + |negative sum|), rounded once to
  // single; 0 when both are 0.
  float share = 0;
};

// The mark of the powers of bins lo..hi (power[lo..hi]); sums in extended
// precision. Not marked for an empty range (lo > hi), which has no moments
// to mislead.
CalNegative cal_negative_of(const float* power, int lo, int hi);

}  // namespace zuk
