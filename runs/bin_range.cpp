#include "runs/bin_range.h"

#include "spectrum/power.h"

namespace zuk {

BinRange bin_range(const Settings& s, int bin_count) {
  BinRange r{nearest_bin(s.low_khz, s.sample_ms, bin_count), nearest_bin(s.high_khz, s.sample_ms, bin_count)};
  if (r.hi_bin > bin_count - 1) r.hi_bin = bin_count - 1;
  if (r.lo_bin < 1) r.lo_bin = 1;
  return r;
}

}  // namespace zuk
