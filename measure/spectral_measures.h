// Measures of a power spectrum beyond the four moments, over the bins the
// moments take (after the calibration, and --cal-floor's flooring): band
// levels and balances, the mid band's peak and the trough below it, and
// the slope of the level against frequency. zuk-run computes them for
// every frame, point and average it measures in-process; the manual
// (docs/reference/definitions.md) defines every value.
//
// Arithmetic in extended precision, each value rounded once to single when
// stored; a value that has no meaning (an empty band, a power of 0 or less
// where a level is taken, fewer than two bins for a slope) is NaN, an
// empty cell.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "measure/measure_selection.h"
#include "runs/bin_range.h"

namespace zuk::measure {

// Bins first..last of a transform; empty when last < first.
struct BinSpan {
  int first = 1;
  int last = 0;
  bool empty() const { return last < first; }
};

// A selection placed on one recording's bins. Each band edge is the bin
// nearest to it (as --low and --high are placed: halves to even); a band
// runs from its lower edge's bin to the bin below its upper edge's, so an
// edge's bin belongs to the band above it, and every band is cut to the
// moments' bins (the high band ends at their last).
struct ResolvedMeasures {
  MeasureSelection selection;
  BinSpan low, mid, high, slope;
  int fft_size = 0;
  double sample_ms = 0;
};

ResolvedMeasures resolve_measures(const MeasureSelection& selection, double sample_ms, int fft_size,
                                  const BinRange& moment_bins);

// One value's column: its name in the CSV and the summaries, and the
// decimals it is written with (dB 2, kHz, ERB numbers and dB/kHz 3).
struct MeasureColumn {
  const char* name;
  int decimals;
};

// The columns of the selection, in this order whatever the order asked:
// bands, peak, slope.
std::vector<MeasureColumn> measure_columns(const MeasureSelection& selection);

// The selection's values of `power` (the transform's bins 0..bin_count,
// as a frame's spectrum holds them), one per column into `out`; allocates
// nothing.
void measure_spectrum(const ResolvedMeasures& m, const float* power, float* out);

// A value's cell: zuk's number writer with `decimals` decimals, empty for
// NaN or an infinity.
std::string measure_cell(float value, int decimals);

// The cells of `values` (one per column of `columns`).
std::vector<std::string> measure_cells(const std::vector<MeasureColumn>& columns, const float* values);

// The frequency in kHz of bin k: k / (fft_size * sample_ms), in extended.
long double measure_bin_khz(const ResolvedMeasures& m, int k);

// The ERB number of a frequency in kHz: 21.4 log10(1 + 4.37 f).
long double erb_number(long double khz);

}  // namespace zuk::measure
