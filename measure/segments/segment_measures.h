// What is reported for one segment, from the result lines of its frames
// or windows, or (for the average) from the windows' samples themselves.
//
// Summary cells are texts: values of one frame are copied as zuk wrote
// them; means, sds and medians are written with 4 decimals, the moments of
// an average spectrum with 3, as zuk writes moments. An empty cell means
// nothing was loud (or, for an sd, fewer than two loud frames).
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "measure/settled.h"
#include "spectrum/bin_tables.h"
#include "spectrum/moments.h"
#include "measure/formats/result_csv.h"

namespace zuk::zuk_run {

using measure::RecordingSettings;

// The nine values of a loud line, in the order zuk writes them.
inline constexpr std::array<const char*, 9> VALUE_NAMES = {
    "level_db",      "khz_centroid", "khz_sd",        "khz_skewness", "khz_kurtosis",
    "bark_centroid", "bark_sd",      "bark_skewness", "bark_kurtosis"};

// frames: mean, sd (n - 1 in the divisor) and median of each value over
// the loud rows; 27 cells named VALUE_mean, VALUE_sd, VALUE_median.
std::vector<std::string> frame_statistics_columns();
std::vector<std::string> frame_statistics_cells(const std::vector<const ResultRow*>& rows);

// The measures beyond the moments (measure/spectral_measures.h): frames,
// NAME_mean, NAME_sd, NAME_median of each over the loud frames whose cell
// is not empty, from the cells as written; points, NAME_P of each point;
// average, the average spectrum's, NAME.
std::vector<std::string> measure_statistics_columns(const measure::MeasureSelection& selection);
std::vector<std::string> measure_statistics_cells(const std::vector<const std::vector<std::string>*>& frames,
                                                  std::size_t columns);
std::vector<std::string> measure_point_columns(const measure::MeasureSelection& selection,
                                               const std::vector<std::string>& at_texts);
std::vector<std::string> measure_average_columns(const measure::MeasureSelection& selection);

// points: the nine values of each point's line, columns VALUE_P with P
// the proportion in per cent ("khz_centroid_50" for 0.5).
std::vector<std::string> point_columns(const std::vector<std::string>& at_texts);
// NAME_P for each point.
std::vector<std::string> point_columns_of(const std::string& name, const std::vector<std::string>& at_texts);
std::vector<std::string> point_cells(const std::vector<const ResultRow*>& rows);

// average: the eight moments.
std::vector<std::string> average_columns();

// The average of the windows laid out in an excerpt stream (see
// excerpt_layout.h): zuk's own calibration run, in-process, over the
// stream adds up the power spectra of the loud ones (with the recording's
// pre-emphasis and gate); the sums over their count, less the calibration
// spectrum, rounded once to single, are the average spectrum (with
// cal_floor, its negative powers count as 0, as in every frame's); then
// both moment sets by zuk's tables and moment arithmetic over the bin
// range, all at the recording's transform.
// The bin tables of a recording's transform, built once for every average
// of its segments.
class AverageTables {
 public:
  explicit AverageTables(const RecordingSettings& s);
  ~AverageTables();
  AverageTables(const AverageTables&) = delete;
  AverageTables& operator=(const AverageTables&) = delete;
  struct Tables;
  const Tables& tables() const { return *tables_; }

 private:
  std::unique_ptr<Tables> tables_;
};

struct AverageInput {
  const RecordingSettings* settings = nullptr;  // the recording's
  const AverageTables* tables = nullptr;        // of those settings
  const std::vector<std::int16_t>* excerpt_samples = nullptr;
  const std::vector<float>* cal_powers = nullptr;  // one per bin; null or empty: none
};
struct Average {
  std::int64_t loud_windows = 0;  // the windows averaged
  FrameMoments moments;           // none when no window was loud
  std::vector<float> measures;    // beyond the moments, of the average spectrum; none when no window was loud
  // With a calibration, the share of the weight the average spectrum's
  // negative powers carry before any flooring; NaN otherwise.
  float negative_share = std::numeric_limits<float>::quiet_NaN();
};
Average average_moments(const AverageInput& in);

// The same from the calibration run's totals over those windows (or sums
// made exactly as it makes them, window by window in order): `sums`, bins
// 0..bin_count, of `loud_windows` loud windows.
Average average_of_sums(const RecordingSettings& s, const AverageTables& tables, const std::vector<float>& sums,
                        std::int64_t loud_windows, const std::vector<float>* cal_powers);

// Both moment sets of a spectrum of the recording's transform (`power`,
// bins 0..bin_count), by zuk's tables and moment arithmetic over the bin
// range, and with `measures` its measures beyond the moments.
FrameMoments spectrum_moments(const RecordingSettings& s, const AverageTables& tables,
                              const std::vector<float>& power, std::vector<float>* measures);
std::vector<std::string> average_cells(const FrameMoments& moments);

// A number as zuk writes it ("0.500" for 0.5 with 3 decimals).
std::string number_cell(long double value, int decimals);

}  // namespace zuk::zuk_run
