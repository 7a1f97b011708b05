/*
 * Computes band levels, a peak with its trough, and a level slope from one power spectrum.
 * resolve_measures first turns the kHz edges into bin spans; measure_spectrum then reads each
 * spectrum through those spans and writes the chosen values in a row. measure_columns describes
 * that row, and measure_cells pairs the two by position to make text. A value that cannot be had
 * travels as NaN through the arithmetic and ends as an empty cell.
 */
#include "measure/spectral_measures.h"

#include <algorithm>
#include <cmath>
#include <math.h>
#include <limits>

#include "core/number_text.h"
#include "core/precision.h"
#include "spectrum/power.h"

namespace zuk::measure {
namespace {

constexpr long double NOT_A_VALUE = std::numeric_limits<long double>::quiet_NaN();

// The overlap of a band with the moments' bins. Without one the span comes out empty: a band
// 10..19 against bins 25..100 gives 25..19.
BinSpan cut(int first, int last, const BinRange& bins) {
  return BinSpan{std::max(first, bins.lo_bin), std::min(last, bins.hi_bin)};
}

// 10 log10 of a power: the level in dB with the frame level's reference
// (one sample unit times the scale); none for a power of 0 or less.
long double level_of(long double power) { return power > 0 ? 10 * log10l(power) : NOT_A_VALUE; }

// Powers are added before the logarithm, so two bins of power 50 give 20 dB, not the sum of their
// two levels.
long double band_level(const float* power, const BinSpan& band) {
  if (band.empty()) return NOT_A_VALUE;
  long double sum = 0;
  for (int k = band.first; k <= band.last; ++k) sum += ext(power[k]);
  return level_of(sum);
}

struct Peak {
  long double khz = NOT_A_VALUE, db = NOT_A_VALUE, erb = NOT_A_VALUE, trough_depth = NOT_A_VALUE;
};

// Fields keep their NaN until they are reached: an empty or powerless mid band leaves all four
// unset, an empty low band only the trough depth.
Peak peak_of(const ResolvedMeasures& m, const float* power) {
  Peak p;
  if (m.mid.empty()) return p;
  int at = m.mid.first;
  for (int k = m.mid.first + 1; k <= m.mid.last; ++k) {
    if (power[k] > power[at]) at = k;  // strictly: of equal powers the lowest bin
  }
  if (!(power[at] > 0)) return p;  // no power in the band: no peak
  p.khz = measure_bin_khz(m, at);
  p.db = level_of(ext(power[at]));
  p.erb = erb_number(p.khz);
  if (!m.low.empty()) {
    float lowest = power[m.low.first];
    for (int k = m.low.first + 1; k <= m.low.last; ++k) lowest = std::min(lowest, power[k]);
    // A lowest power of 0 has no level, so the depth becomes NaN while the peak's own values
    // stand.
    p.trough_depth = p.db - level_of(ext(lowest));
  }
  return p;
}

struct Slope {
  long double slope = NOT_A_VALUE, intercept = NOT_A_VALUE;
};

// Least squares of the level in dB on the frequency in kHz over the band's
// bins whose power is above 0 (the others have no level), centred sums so
// that the intercept at 0 kHz loses nothing to cancellation.
Slope slope_of(const ResolvedMeasures& m, const float* power) {
  Slope s;
  long double n = 0, sum_x = 0, sum_y = 0;
  for (int k = m.slope.first; k <= m.slope.last; ++k) {
    if (!(power[k] > 0)) continue;
    n += 1;
    sum_x += measure_bin_khz(m, k);
    sum_y += level_of(ext(power[k]));
  }
  // A single bin would make sxx 0 and the slope 0/0; two distinct bins always differ in frequency,
  // so sxx is then positive.
  if (n < 2) return s;
  const long double mean_x = sum_x / n, mean_y = sum_y / n;
  long double sxx = 0, sxy = 0;
  // This pass must skip the same bins as the first, or the means would not fit the sums. Levels of
  // 20 dB at 1 kHz and 14 dB at 3 kHz give sxx 2 and sxy -6: slope -3, intercept 23.
  for (int k = m.slope.first; k <= m.slope.last; ++k) {
    if (!(power[k] > 0)) continue;
    const long double dx = measure_bin_khz(m, k) - mean_x;
    sxx += dx * dx;
    sxy += dx * (level_of(ext(power[k])) - mean_y);
  }
  s.slope = sxy / sxx;
  s.intercept = mean_y - s.slope * mean_x;
  return s;
}

}  // namespace

ResolvedMeasures resolve_measures(const MeasureSelection& selection, double sample_ms, int fft_size,
                                  const BinRange& bins) {
  ResolvedMeasures m;
  m.selection = selection;
  m.fft_size = fft_size;
  m.sample_ms = sample_ms;
  const int bin_count = fft_size / 2;
  const auto bin = [&](double khz) { return nearest_bin(khz, sample_ms, bin_count); };
  const std::array<double, 3>& e = selection.band_edges_khz;
  // The - 1 keeps neighbouring bands from sharing a bin. With 1024 points at 0.05 ms, an edge at 2
  // kHz falls at 102.4, so low ends at bin 101 and mid starts at 102.
  m.low = cut(bin(e[0]), bin(e[1]) - 1, bins);
  m.mid = cut(bin(e[1]), bin(e[2]) - 1, bins);
  m.high = cut(bin(e[2]), bins.hi_bin, bins);
  // Without a slope band of its own, the slope is fitted over the mid band.
  m.slope = selection.slope_band_khz
                ? cut(bin(selection.slope_band_khz->first), bin(selection.slope_band_khz->second) - 1, bins)
                : m.mid;
  return m;
}

// The order and number of columns here must match what measure_spectrum writes, since cells are
// paired with columns by index alone.
std::vector<MeasureColumn> measure_columns(const MeasureSelection& selection) {
  std::vector<MeasureColumn> columns;
  if (selection.bands) {
    columns.insert(columns.end(), {{"band_low_db", 2},
                                   {"band_mid_db", 2},
                                   {"band_high_db", 2},
                                   {"balance_mid_low_db", 2},
                                   {"balance_mid_high_db", 2}});
  }
  if (selection.peak) {
    columns.insert(columns.end(), {{"peak_khz", 3}, {"peak_db", 2}, {"peak_erb", 3}, {"trough_depth_db", 2}});
  }
  if (selection.slope) columns.insert(columns.end(), {{"slope_db_per_khz", 3}, {"slope_intercept_db", 2}});
  return columns;
}

// `out` needs room for one float per column of measure_columns: 5 for bands, 4 for peak, 2 for
// slope.
void measure_spectrum(const ResolvedMeasures& m, const float* power, float* out) {
  const MeasureSelection& s = m.selection;
  if (s.bands) {
    const long double low = band_level(power, m.low), mid = band_level(power, m.mid),
                      high = band_level(power, m.high);
    // The balances are taken from the unrounded levels, and are NaN when either band has no level.
    for (const long double v : {low, mid, high, mid - low, mid - high}) *out++ = to_single(v);
  }
  if (s.peak) {
    const Peak p = peak_of(m, power);
    for (const long double v : {p.khz, p.db, p.erb, p.trough_depth}) *out++ = to_single(v);
  }
  if (s.slope) {
    const Slope l = slope_of(m, power);
    *out++ = to_single(l.slope);
    *out++ = to_single(l.intercept);
  }
}

std::string measure_cell(float value, int decimals) {
  if (!std::isfinite(value)) return {};
  std::string text = format_real(ext(value), 0, decimals);
  if (!text.empty() && text[0] == ' ') text.erase(0, 1);  // the exponent form's blank
  return text;
}

std::vector<std::string> measure_cells(const std::vector<MeasureColumn>& columns, const float* values) {
  std::vector<std::string> cells;
  cells.reserve(columns.size());
  for (std::size_t c = 0; c < columns.size(); ++c) cells.push_back(measure_cell(values[c], columns[c].decimals));
  return cells;
}

// Bin 512 of 1024 points at 0.05 ms is 512 / 51.2 = 10 kHz, half the sampling rate.
long double measure_bin_khz(const ResolvedMeasures& m, int k) {
  return ext(k) / (ext(m.fft_size) * ext(m.sample_ms));
}

// The 1 + makes 0 kHz give 0; 1 kHz gives about 15.62.
long double erb_number(long double khz) { return 21.4L * log10l(1 + 4.37L * khz); }

}  // namespace zuk::measure
