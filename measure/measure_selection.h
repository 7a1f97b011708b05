// Which measures beyond the four moments a run asks for (zuk-run's
// --measures, --bands and --slope-band), as plain values. The moments are
// always measured; nothing here changes them.
#pragma once

#include <array>
#include <optional>
#include <utility>

namespace zuk::measure {

struct MeasureSelection {
  bool bands = false;  // band levels and the balances between them
  bool peak = false;   // the mid band's peak, its ERB number, the trough below it
  bool slope = false;  // the least-squares slope of the level over a band
  // The edges of the low, mid and high bands in kHz: low from [0] to [1],
  // mid from [1] to [2], high from [2] to the upper limit of the moments.
  std::array<double, 3> band_edges_khz = {0.55, 3, 7};
  // The slope's band in kHz; none: the mid band.
  std::optional<std::pair<double, double>> slope_band_khz;

  bool any() const { return bands || peak || slope; }
};

}  // namespace zuk::measure
