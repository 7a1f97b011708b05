/*
 * Keeps a running sum of power for each bin and turns the sums into mean levels on request. db()
 * changes no state, so more spectra can be added after it.
 */
#include "measure/segments/token_spectrum.h"

#include <cmath>
#include <limits>

#include "core/precision.h"

namespace zuk::zuk_run {

TokenSpectrum::TokenSpectrum(const BinRange& bins)
    : bins_(bins), sums_(bins.hi_bin >= bins.lo_bin ? static_cast<std::size_t>(bins.hi_bin - bins.lo_bin + 1) : 0, 0) {}

void TokenSpectrum::add(const float* power) {
  // sums_[0] belongs to bin lo_bin, while power is indexed from bin 0.
  for (std::size_t k = 0; k < sums_.size(); ++k) sums_[k] += ext(power[static_cast<std::size_t>(bins_.lo_bin) + k]);
  ++count_;
}

std::vector<float> TokenSpectrum::db() const {
  if (count_ == 0) return {};
  std::vector<float> out(sums_.size());
  for (std::size_t k = 0; k < sums_.size(); ++k) {
    const long double mean = sums_[k] / ext(count_);
    out[k] = mean > 0 ? to_single(10 * log10l(mean)) : std::numeric_limits<float>::quiet_NaN();
  }
  return out;
}

}  // namespace zuk::zuk_run
