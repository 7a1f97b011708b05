/*
 * Makes the column names and cells of a segment's results: statistics over its frames, the values
 * at chosen points, and the moments of its averaged power spectrum. Frame and point cells start
 * from number texts already written; an average starts from power sums, made by a calibration run
 * over the excerpts or handed in, and goes through calibration, floor, measures and moments. Names
 * and cells come from separate functions that loop in the same order, so a change to one needs the
 * same change in its partner.
 */
#include "measure/segments/segment_measures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include <span>
#include <stdexcept>

#include "core/number_text.h"
#include "core/precision.h"
#include "core/runtime_error.h"
#include "measure/in_process_run.h"
#include "signal/sample_source.h"
#include "spectrum/cal_negative.h"
#include "spectrum/fast_moments.h"
#include "spectrum/fft.h"
#include "spectrum/power.h"
#include "measure/segments/excerpt_layout.h"

namespace zuk::zuk_run {
namespace {

using measure::CalibrationTotals;

// One decimal more than average_cells() writes.
constexpr int STAT_DECIMALS = 4;

// zuk's number text (an exponent form keeps its leading blank in a line).
std::string_view cell_of(std::string_view text) {
  if (!text.empty() && text[0] == ' ') text.remove_prefix(1);
  return text;
}

// The blank has to go first, as from_chars skips no white space. Text that does not parse gives 0,
// not an error, so callers leave out empty cells beforehand.
long double value_of(std::string_view text) {
  text = cell_of(text);
  long double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Value 0 is the level and value v > 0 is moment v - 1, the order of VALUE_NAMES. The level is
// dereferenced unchecked: for v = 0 the row must be a loud one.
std::string_view value_text(const ResultRow& row, std::size_t v) {
  return v == 0 ? std::string_view(*row.level_db) : std::string_view(row.moments[v - 1]);
}

std::string per_cent(const std::string& proportion_text) {
  // "0.5" -> "50", "0.125" -> "12.5", "1" -> "100"; by decimal digits, so
  // the name never depends on binary rounding.
  std::string digits = proportion_text;
  std::size_t point = digits.find('.');
  if (point == std::string::npos) {
    digits += ".";
    point = digits.size() - 1;
  }
  // Moves the point two places right: "0.125" becomes "0125", then "012500", then "012.500", and
  // the trimming below leaves "12.5". The two added zeros make sure there are digits to move past,
  // as for "1", which becomes "100.".
  digits.erase(point, 1);
  digits += "00";
  digits.insert(digits.begin() + static_cast<std::ptrdiff_t>(point + 2), '.');
  while (digits.size() > 1 && digits[0] == '0' && digits[1] != '.') digits.erase(0, 1);
  while (digits.back() == '0') digits.pop_back();
  // The point goes last because it is what stops the loop above: "100." keeps its zeros, which
  // would be stripped without it.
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

namespace {

// Mean, sd (n - 1 in the divisor; empty below two values) and median of
// `values`, in extended; three empty cells for none.
void append_statistics(std::vector<long double>& values, std::vector<std::string>& cells) {
  if (values.empty()) {
    cells.insert(cells.end(), 3, "");
    return;
  }
  // Two passes, the mean first and then the squared distances from it: 2, 4, 6 give mean 4,
  // squares 8 and sd sqrt(8 / 2) = 2.
  long double sum = 0;
  for (const long double x : values) sum += x;
  const long double count = static_cast<long double>(values.size());
  const long double mean = sum / count;
  long double squares = 0;
  for (const long double x : values) squares += (x - mean) * (x - mean);
  // Sorting comes after the sums, which are thus added in frame order; it reorders the caller's
  // vector, which the callers refill for each column. For 1, 2, 4, 10 the middle index is 2 and
  // the median (2 + 4) / 2 = 3.
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  const long double median = values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
  cells.push_back(number_cell(mean, STAT_DECIMALS));
  cells.push_back(values.size() > 1 ? number_cell(std::sqrt(squares / (count - 1)), STAT_DECIMALS) : std::string());
  cells.push_back(number_cell(median, STAT_DECIMALS));
}

}  // namespace

// A row without a level is a quiet frame and counts in no statistic; with no loud row, every cell
// is empty. The values are read back from the rows' texts, so they carry the rounding of those
// texts. Unlike in point_cells(), no pointer may be null here.
std::vector<std::string> frame_statistics_cells(const std::vector<const ResultRow*>& rows) {
  std::vector<const ResultRow*> loud;
  for (const ResultRow* r : rows) {
    if (r->level_db) loud.push_back(r);
  }
  std::vector<std::string> cells;
  std::vector<long double> values;
  for (std::size_t v = 0; v < VALUE_NAMES.size(); ++v) {
    values.clear();
    for (const ResultRow* r : loud) values.push_back(value_of(value_text(*r, v)));
    append_statistics(values, cells);
  }
  return cells;
}

std::vector<std::string> measure_statistics_columns(const measure::MeasureSelection& selection) {
  std::vector<std::string> names;
  for (const measure::MeasureColumn& c : measure::measure_columns(selection)) {
    for (const char* stat : {"_mean", "_sd", "_median"}) names.push_back(std::string(c.name) + stat);
  }
  return names;
}

std::vector<std::string> measure_statistics_cells(const std::vector<const std::vector<std::string>*>& frames,
                                                  std::size_t columns) {
  std::vector<std::string> cells;
  std::vector<long double> values;
  for (std::size_t c = 0; c < columns; ++c) {
    values.clear();
    for (const std::vector<std::string>* f : frames) {
      // A null frame, a missing column or an empty cell is passed over, so the count behind a mean
      // can differ from column to column.
      if (f != nullptr && c < f->size() && !(*f)[c].empty()) values.push_back(value_of((*f)[c]));
    }
    append_statistics(values, cells);
  }
  return cells;
}

// Grouped by point, then by measure: for "0.25" and "0.75", all the _25 names come before the
// first _75 name.
std::vector<std::string> measure_point_columns(const measure::MeasureSelection& selection,
                                               const std::vector<std::string>& at_texts) {
  std::vector<std::string> names;
  for (const std::string& at : at_texts) {
    for (const measure::MeasureColumn& c : measure::measure_columns(selection)) {
      names.push_back(std::string(c.name) + "_" + per_cent(at));
    }
  }
  return names;
}

std::vector<std::string> measure_average_columns(const measure::MeasureSelection& selection) {
  std::vector<std::string> names;
  for (const measure::MeasureColumn& c : measure::measure_columns(selection)) names.push_back(c.name);
  return names;
}

std::vector<std::string> point_columns(const std::vector<std::string>& at_texts) {
  std::vector<std::string> names;
  for (const std::string& at : at_texts) {
    for (const char* v : VALUE_NAMES) names.push_back(std::string(v) + "_" + per_cent(at));
  }
  return names;
}

std::vector<std::string> point_columns_of(const std::string& name, const std::vector<std::string>& at_texts) {
  std::vector<std::string> names;
  for (const std::string& at : at_texts) names.push_back(name + "_" + per_cent(at));
  return names;
}

// A null or quiet row still gives one empty cell per value, which keeps the later points under
// their own columns. The texts are copied as they stand, without being parsed and rounded again.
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

// Leaves out the first name, the level's: an average yields only moments, the cells of
// average_cells().
std::vector<std::string> average_columns() {
  return {VALUE_NAMES.begin() + 1, VALUE_NAMES.end()};
}

namespace {

// Each bin is divided by the loud windows' count and calibrated in extended, then rounded once: a
// sum of 12 over 4 windows less a calibration of 3.5 gives -0.5, or 0 with the floor. The count
// must not be zero; average_of_sums() returns before calling with none.
template <int Log2>
FrameMoments moments_of_average(const RecordingSettings& s, const CalibrationTotals& totals,
                                const std::vector<float>* cal, const BinTablesOf<Log2>& tables,
                                std::vector<float>* measures, float& negative_share) {
  const auto spectrum = std::make_unique<PowerSpectrumOf<Log2>>();
  const Extended count = ext(totals.loud_frames);
  const bool subtract = cal != nullptr && !cal->empty();
  for (int k = 0; k < TransformSizes<Log2>::BIN_TABLE_SIZE; ++k) {
    const Extended c = subtract ? ext((*cal)[static_cast<std::size_t>(k)]) : 0;
    spectrum->power[k] = to_single_checked(ext(totals.sums[static_cast<std::size_t>(k)]) / count - c,
                                           site::POWER_SPECTRUM);
  }
  // Taken before the floor, which would wipe out the negative powers it measures.
  if (subtract) negative_share = cal_negative_of(spectrum->power, s.bins.lo_bin, s.bins.hi_bin).share;
  if (s.cal_floor) {
    for (float& p : spectrum->power) {
      if (p < 0) p = 0;
    }
  }
  if (measures != nullptr) {
    // Sized beforehand because measure_spectrum() gets only a bare pointer, with no length.
    measures->assign(measure::measure_columns(s.measures.selection).size(), 0);
    measure::measure_spectrum(s.measures, spectrum->power, measures->data());
  }
  // The fast moments are the reference's, bit for bit and error for error.
  return fast_moments(*spectrum, s.bins.lo_bin, s.bins.hi_bin, tables);
}

// Null for a transform length other than the settings', so at most one of the three tables is
// built. The switches on fft_log2 below must pick that same one, since they dereference it
// unchecked.
template <int Log2>
std::unique_ptr<BinTablesOf<Log2>> tables_of(const RecordingSettings& s) {
  if (s.fft_log2 != Log2) return nullptr;
  auto tables = std::make_unique<BinTablesOf<Log2>>();
  build_bin_tables(*tables, s.bin_count, s.zuk.sample_ms);
  return tables;
}

}  // namespace

struct AverageTables::Tables {
  std::unique_ptr<BinTablesOf<10>> t10;
  std::unique_ptr<BinTablesOf<11>> t11;
  std::unique_ptr<BinTablesOf<12>> t12;
};

AverageTables::AverageTables(const RecordingSettings& s)
    : tables_(std::make_unique<Tables>(Tables{tables_of<10>(s), tables_of<11>(s), tables_of<12>(s)})) {}

AverageTables::~AverageTables() = default;

Average average_moments(const AverageInput& in) {
  const std::vector<std::int16_t>& samples = *in.excerpt_samples;
  if (samples.empty()) return Average{};
  const RecordingSettings& s = *in.settings;
  // The source reads the samples in place as bytes, two to a sample, so the vector must stay
  // unchanged until the calibration run is over.
  MemorySampleSource source(
      std::span(reinterpret_cast<const std::uint8_t*>(samples.data()), 2 * samples.size()));
  const CalibrationTotals totals = measure::calibrate(excerpt_settings(s), source);
  return average_of_sums(s, *in.tables, totals.sums, totals.loud_frames, in.cal_powers);
}

Average average_of_sums(const RecordingSettings& s, const AverageTables& tables, const std::vector<float>& sums,
                        std::int64_t loud_windows, const std::vector<float>* cal_powers) {
  Average average;
  // A null or empty calibration means none. Otherwise it needs an entry for each of bins
  // 0..bin_count, 513 for a bin_count of 512, as the bins are later read by index without a check.
  if (cal_powers != nullptr && !cal_powers->empty() &&
      cal_powers->size() != static_cast<std::size_t>(s.bin_count) + 1) {
    throw std::invalid_argument("the calibration spectrum holds other bins than the transform's");
  }
  if (sums.size() != static_cast<std::size_t>(s.bin_count) + 1) {
    throw std::invalid_argument("power sums of other bins than the transform's");
  }
  average.loud_windows = loud_windows;
  // Nothing to average: the count is the only field set, and the division by it is never reached.
  if (loud_windows == 0) return average;
  const CalibrationTotals totals{sums, loud_windows};
  const AverageTables::Tables& t = tables.tables();
  std::vector<float>* measures = s.measures.selection.any() ? &average.measures : nullptr;
  float& share = average.negative_share;
  switch (s.fft_log2) {
    case 11: average.moments = moments_of_average<11>(s, totals, cal_powers, *t.t11, measures, share); break;
    case 12: average.moments = moments_of_average<12>(s, totals, cal_powers, *t.t12, measures, share); break;
    default: average.moments = moments_of_average<FFT_LOG2>(s, totals, cal_powers, *t.t10, measures, share);
  }
  return average;
}

namespace {

// Takes the powers as final: unlike moments_of_average(), it subtracts no calibration and applies
// no floor, so the caller must have done both. The copy into the fixed table relies on the size
// check in spectrum_moments().
template <int Log2>
FrameMoments moments_of_spectrum(const RecordingSettings& s, const std::vector<float>& power,
                                 const BinTablesOf<Log2>& tables, std::vector<float>* measures) {
  const auto spectrum = std::make_unique<PowerSpectrumOf<Log2>>();
  std::copy(power.begin(), power.end(), spectrum->power);
  if (measures != nullptr) {
    measures->assign(measure::measure_columns(s.measures.selection).size(), 0);
    measure::measure_spectrum(s.measures, spectrum->power, measures->data());
  }
  // The fast moments are the reference's, bit for bit and error for error.
  return fast_moments(*spectrum, s.bins.lo_bin, s.bins.hi_bin, tables);
}

}  // namespace

FrameMoments spectrum_moments(const RecordingSettings& s, const AverageTables& tables,
                              const std::vector<float>& power, std::vector<float>* measures) {
  if (power.size() != static_cast<std::size_t>(s.bin_count) + 1) {
    throw std::invalid_argument("a spectrum of other bins than the transform's");
  }
  const AverageTables::Tables& t = tables.tables();
  switch (s.fft_log2) {
    case 11: return moments_of_spectrum<11>(s, power, *t.t11, measures);
    case 12: return moments_of_spectrum<12>(s, power, *t.t12, measures);
    default: return moments_of_spectrum<FFT_LOG2>(s, power, *t.t10, measures);
  }
}

std::vector<std::string> average_cells(const FrameMoments& moments) {
  std::vector<std::string> cells;
  // All four moments in kHz come first, then the four in Bark.
  for (const MomentSet& m : {moments.khz, moments.bark}) {
    for (const float v : {m.centroid, m.sd, m.skewness, m.kurtosis}) cells.push_back(number_cell(v, 3));
  }
  return cells;
}

}  // namespace zuk::zuk_run
