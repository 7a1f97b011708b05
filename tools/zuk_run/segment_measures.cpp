/*
 * Computes the measured cells of a summary row and the names of their columns. For frames and
 * points the values come from the text of zuk's result lines; for an average, the power spectra of
 * the windows are summed and the moments taken from their mean. Each function that makes names has
 * a partner that makes cells in the same order, and the two must be changed together.
 */
#include "tools/zuk_run/segment_measures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/number_text.h"
#include "core/precision.h"
#include "runs/analysis_run.h"
#include "signal/frame_level.h"
#include "signal/framing.h"
#include "spectrum/fft.h"
#include "spectrum/power.h"
#include "spectrum/window.h"
#include "tools/zuk_run/segment_frames.h"

namespace zuk::zuk_run {
namespace {

constexpr int STAT_DECIMALS = 4;

// zuk's number text (an exponent form keeps its leading blank in a line).
std::string_view cell_of(std::string_view text) {
  if (!text.empty() && text[0] == ' ') text.remove_prefix(1);
  return text;
}

// The leading blank has to go first, because from_chars skips no white space. Text that is not a
// number gives 0.
long double value_of(std::string_view text) {
  text = cell_of(text);
  long double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Value 0 is the level, and value v from 1 on is moment v - 1. The row must have a level, as it is
// read without a check.
std::string_view value_text(const ResultRow& row, std::size_t v) {
  return v == 0 ? std::string_view(*row.level_db) : std::string_view(row.moments[v - 1]);
}

std::string per_cent(const std::string& proportion_text) {
  // "0.5" -> "50", "0.125" -> "12.5", "1" -> "100"; by decimal digits, so
  // the name never depends on binary rounding.
  std::string digits = proportion_text;
  // Moves the point two places right: "0.125" becomes "0125", then "012500", then "012.500", and
  // loses its outer zeros to give "12.5".
  std::size_t point = digits.find('.');
  if (point == std::string::npos) {
    digits += ".";
    point = digits.size() - 1;
  }
  digits.erase(point, 1);
  digits += "00";
  digits.insert(point + 2, ".");
  while (digits.size() > 1 && digits[0] == '0' && digits[1] != '.') digits.erase(0, 1);
  while (digits.back() == '0') digits.pop_back();
  // The point stays until now because it shields the zeros of a whole number: "100." must not
  // shrink to "1".
  if (digits.back() == '.') digits.pop_back();
  return digits;
}

}  // namespace

std::string number_cell(long double value, int decimals) {
  return std::string(cell_of(format_real(value, 0, decimals)));
}

std::vector<std::string> frame_statistics_columns() {
  std::vector<std::string> names;
  for (const char* v : VALUE_NAMES) {
    for (const char* stat : {"_mean", "_sd", "_median"}) names.push_back(std::string(v) + stat);
  }
  return names;
}

// Only loud frames count. Without any, each value gets three blanks, so the number of cells never
// changes.
std::vector<std::string> frame_statistics_cells(const std::vector<const ResultRow*>& rows) {
  std::vector<const ResultRow*> loud;
  for (const ResultRow* r : rows) {
    if (r->level_db) loud.push_back(r);
  }
  std::vector<std::string> cells;
  std::vector<long double> values(loud.size());
  for (std::size_t v = 0; v < VALUE_NAMES.size(); ++v) {
    if (loud.empty()) {
      cells.insert(cells.end(), 3, "");
      continue;
    }
    long double sum = 0;
    for (std::size_t i = 0; i < loud.size(); ++i) {
      values[i] = value_of(value_text(*loud[i], v));
      sum += values[i];
    }
    const long double count = static_cast<long double>(loud.size());
    const long double mean = sum / count;
    long double squares = 0;
    // Needs the mean, hence a second pass over the values; the sort below may then reorder them,
    // as they are filled afresh for the next value.
    for (const long double x : values) squares += (x - mean) * (x - mean);
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    const long double median =
        values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
    cells.push_back(number_cell(mean, STAT_DECIMALS));
    // The sd divides by the count less one, so a single frame has none and its cell stays blank.
    // The values 1, 2 and 6 have mean 3, squares 14, sd 2.6458 and median 2.
    cells.push_back(loud.size() > 1 ? number_cell(std::sqrt(squares / (count - 1)), STAT_DECIMALS)
                                    : std::string());
    cells.push_back(number_cell(median, STAT_DECIMALS));
  }
  return cells;
}

std::vector<std::string> point_columns(const std::vector<std::string>& at_texts) {
  std::vector<std::string> names;
  for (const std::string& at : at_texts) {
    for (const char* v : VALUE_NAMES) names.push_back(std::string(v) + "_" + per_cent(at));
  }
  return names;
}

// Copies zuk's digits without rounding them again. A null row or one without a level gives a full
// set of blanks, so point k starts at k times the number of value names.
std::vector<std::string> point_cells(const std::vector<const ResultRow*>& rows) {
  std::vector<std::string> cells;
  for (const ResultRow* r : rows) {
    for (std::size_t v = 0; v < VALUE_NAMES.size(); ++v) {
      cells.push_back(r != nullptr && r->level_db ? std::string(cell_of(value_text(*r, v)))
                                                  : std::string());
    }
  }
  return cells;
}

std::vector<std::string> average_columns() {
  return {VALUE_NAMES.begin() + 1, VALUE_NAMES.end()};
}

// Needs at least one window, since the sums are divided by their number. Sample numbers count from
// 1, at two bytes a sample: for first = 101 the copy starts at byte 198, with sample 100.
std::array<MomentSet, 2> average_moments(const AverageInput& in,
                                         const std::vector<std::int64_t>& first_samples) {
  const Settings& s = *in.settings;
  const int n = window_samples(s);
  struct Work {
    SampleBuffer buffer;
    FrameReals reals;
    WindowTable window;
    FftBuffer fft;
    BinTables tables;
    float sums[BIN_TABLE_SIZE];
    PowerSpectrum spectrum;
  };
  const auto w = std::make_unique<Work>();
  build_window(w->window, n);
  std::fill(std::begin(w->sums), std::end(w->sums), 0.0f);
  for (const std::int64_t first : first_samples) {
    // The frame's samples and the one before it, as zuk's buffer holds
    // them: buffer index 1 is the sample before the frame.
    std::memcpy(w->buffer.samples, in.stream->data() + 2 * (first - 2),
                2 * static_cast<std::size_t>(n + 1));
    w->buffer.fill = n + 1;
    // Starts at index 2, the frame's first sample, whose pre-emphasis needs the sample before it.
    preemphasize(w->buffer, 2, n, s.amp_factor, w->reals);
    transform_frame(w->fft, w->reals, w->window, n);
    accumulate_power(w->fft, w->sums);
  }
  const auto count = static_cast<std::int64_t>(first_samples.size());
  for (int k = 0; k < BIN_TABLE_SIZE; ++k) {
    const Extended cal = in.cal_spectrum != nullptr ? ext(in.cal_spectrum[k]) : 0;
    // The calibration is subtracted from the mean power, not from each window, and the result is
    // narrowed to single precision with a check.
    w->spectrum.power[k] = to_single_checked(ext(w->sums[k]) / ext(count) - cal, site::POWER_SPECTRUM);
  }
  const int bin_count = power_of_two(9);
  build_bin_tables(w->tables, bin_count, s.sample_ms);
  const BinRange range = bin_range(s, bin_count);
  return {finish_moments(moments_khz(w->spectrum, range.lo_bin, range.hi_bin, w->tables)),
          finish_moments(moments_bark(w->spectrum, range.lo_bin, range.hi_bin, w->tables))};
}

// Centroid, sd, skewness and kurtosis in kHz, then the same in Bark. measure_windows takes the
// first two for the plot.
std::vector<std::string> average_cells(const std::array<MomentSet, 2>& moments) {
  std::vector<std::string> cells;
  for (const MomentSet& m : moments) {
    for (const float v : {m.centroid, m.sd, m.skewness, m.kurtosis}) cells.push_back(number_cell(v, 3));
  }
  return cells;
}

}  // namespace zuk::zuk_run
