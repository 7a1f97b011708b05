// The time-averaged spectrum of one segment for the figures: the power
// spectra of the frames, points or windows its row used, averaged in power
// over the moments' bins, then in dB. It holds one sum per bin, whatever
// the segment's length.
#pragma once

#include <vector>

#include "runs/bin_range.h"

namespace zuk::zuk_run {

class TokenSpectrum {
 public:
  explicit TokenSpectrum(const BinRange& bins);
  // A loud window's power spectrum, bins 0..bin_count.
  void add(const float* power);
  int count() const { return count_; }
  // 10 log10 of each bin's mean power, bins lo_bin..hi_bin, rounded once
  // to single; NaN where the mean is 0 or less. Empty when nothing was added.
  std::vector<float> db() const;

 private:
  BinRange bins_;
  std::vector<long double> sums_;
  int count_ = 0;
};

}  // namespace zuk::zuk_run
