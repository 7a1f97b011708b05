/*
 * Turns the frequency limits into the bin range for the moments and classifies limits that leave
 * it empty.
 */
#include "runs/bin_range.h"

#include <algorithm>

#include "core/precision.h"
#include "spectrum/power.h"

namespace zuk {

BinRange bin_range(const Settings& s, int bin_count) {
  BinRange r{nearest_bin(s.low_khz, s.sample_ms, bin_count), nearest_bin(s.high_khz, s.sample_ms, bin_count)};
  // Each end is clamped on one side only: limits that both round to bin 0 give 1..0, which
  // empty_bins can still see as crossed.
  if (r.hi_bin > bin_count - 1) r.hi_bin = bin_count - 1;
  if (r.lo_bin < 1) r.lo_bin = 1;
  return r;
}

EmptyBins empty_bins(const Settings& s, const BinRange& bins) {
  const double half_rate_khz = to_double(0.5L / s.sample_ms);
  if (!(s.low_khz < std::min(s.high_khz, half_rate_khz))) return EmptyBins::LOW_NOT_BELOW_HIGH;
  if (bins.lo_bin > bins.hi_bin) return EmptyBins::BINS_CROSS;
  return EmptyBins::NONE;
}

}  // namespace zuk
