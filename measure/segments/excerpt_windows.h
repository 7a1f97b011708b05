// The windows of points and averages measured in this process: the
// analysis run over one stream of their excerpts (excerpt_layout.h) gives
// each window's line, and the calibration run over a segment's excerpts its
// average. Both take the recording's settled settings whole (transform,
// pre-emphasis, gate, calibration and floor), so a window's line is the
// line of the frame in that very place of the whole recording's run.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "measure/in_process_run.h"
#include "measure/segments/excerpt_source.h"
#include "measure/segments/multitaper.h"
#include "measure/segments/segment_measuring.h"
#include "spectrum/cal_negative.h"

namespace zuk::zuk_run {

// One window's values, as the run reports its frame.
struct WindowValues {
  bool loud = false;
  float level_db = 0;
  FrameMoments moments;
  // With a calibration, the share of the weight the negative powers of a
  // loud window carry before any flooring (spectrum/cal_negative.h); NaN
  // otherwise.
  float negative_share = std::numeric_limits<float>::quiet_NaN();
  // With a calibration, the loud window's mark (spectrum/cal_negative.h).
  bool cal_negative = false;
};

class ExcerptWindows final : public SegmentWindows {
 public:
  // `source`: the recording's samples; `label`: the lines' series label.
  // Throws measure::CalibrationFileMissing when the calibration file does
  // not open. `keep_spectra`: power() gives each loud window's spectrum.
  // `threads`: how many runs rows() may make at once, each over a part of
  // the windows (a window's values are its own, whatever run it is in).
  ExcerptWindows(const RecordingSettings& s, std::string label, ExcerptSource& source, measure::Calibration cal,
                 bool keep_spectra = false, unsigned threads = 1);

  std::vector<ResultRow> rows(const std::vector<std::int64_t>& first_samples, std::string& text) override;
  std::string line(std::size_t window, double time_ms) override;
  Average average(const std::vector<std::int64_t>& first_samples) override;
  void expect_averages(std::vector<std::size_t> windows_per_segment) override;
  std::vector<std::string> measure_cells(std::size_t window) override;
  std::string negative_share_cell(std::size_t window) override;
  bool cal_negative(std::size_t window) override;
  const float* power(std::size_t window) const override;

  // The measures beyond the moments of window `window` of the last rows(),
  // one per column (NaN for a quiet window); null when none are asked for.
  const float* measure_values(std::size_t window) const {
    return measure_columns_.empty() ? nullptr : &measure_values_.at(window * measure_columns_.size());
  }
  // The values of the windows of the last rows(), in their order.
  const std::vector<WindowValues>& values() const { return values_; }

 private:
  // The power sums of the segments of the last rows() whose averages were
  // expected, each made as the calibration run over the segment's own
  // excerpts makes it: from zeros, by its very accumulation, window by
  // window in order (multitaper: the extended sums of the loud windows'
  // spectra, in order, as average() adds them up).
  struct SegmentSums {
    std::vector<std::size_t> segment_of;  // per window of the batch
    std::vector<std::size_t> begin, size;  // per segment: its windows in the batch
    std::vector<std::int64_t> loud;        // per segment
    std::vector<float> sums;               // bin_count + 1 per segment
    std::vector<long double> taper_sums;   // likewise, with --spectrum multitaper
    // Whether a part of the windows may begin at window `w`: never inside
    // a segment, whose sums are made in order by one run.
    bool starts_segment(std::size_t w) const {
      return w == 0 || w >= segment_of.size() || segment_of[w] != segment_of[w - 1];
    }
  };

  // The run over the windows of `samples` (laid out as excerpt_samples
  // does), their lines appended to `text` and their values to the others;
  // with `sums`, the loud windows' powers added to their segments' (the
  // windows from `first` on of the batch).
  void analyse_excerpts(const std::vector<std::int16_t>& samples, std::string& text,
                        std::vector<WindowValues>& values, std::vector<float>& measure_values,
                        std::vector<double>& times, std::vector<float>* spectra, SegmentSums* sums = nullptr,
                        std::size_t first = 0) const;
  // The same over parts of the windows at once, in `parts` threads.
  void analyse_in_parts(const std::vector<std::int16_t>& samples, std::size_t windows, std::size_t parts,
                        std::string& text, SegmentSums* sums);
  // The multitaper average from the sums of `average.loud_windows` loud
  // windows' spectra (average() divides them by their count).
  Average multitaper_average(std::vector<long double>& sum, Average& average);

  const RecordingSettings& s_;
  std::string label_;
  unsigned threads_;
  ExcerptSource& source_;
  AverageTables tables_;
  measure::Calibration cal_;
  std::vector<float> cal_powers_;  // loaded once; empty: none
  std::vector<WindowValues> values_;
  // The measures beyond the moments of the last rows()' windows: columns
  // per window, NaN for a quiet one.
  std::vector<measure::MeasureColumn> measure_columns_;
  std::vector<float> measure_values_;
  std::vector<double> times_;  // the last rows()' frame times in the excerpts' run
  // With keep_spectra, the last rows()' spectra, bins 0..bin_count per
  // window (zeros for a quiet one): a batch's, never a recording's.
  bool keep_spectra_ = false;
  std::vector<float> spectra_;
  // With --spectrum multitaper: the tapers; the windows' moments and
  // measures are then those of their multitaper spectra.
  std::unique_ptr<Multitaper> multitaper_;
  // The multitaper spectrum of the window at `excerpt`, less the
  // calibration, rounded once to single (and floored with --cal-floor);
  // with a calibration, `mark` gets the mark and negative share before flooring.
  std::vector<float> multitaper_power(const std::int16_t* excerpt, const std::vector<long double>* mean = nullptr,
                                      CalNegative* mark = nullptr);
  // The last rows()' excerpts, which the averages of its segments take
  // again without reading the recording a second time.
  std::vector<std::int64_t> batch_firsts_;
  std::vector<std::int16_t> batch_samples_;
  // The segments the next rows() is told of, and the sums it made of the
  // last one's (none when none were expected).
  std::vector<std::size_t> expected_;
  std::optional<SegmentSums> segment_sums_;
  std::size_t next_segment_ = 0;  // where average() looks first
  // The segment of the last rows() whose windows are `first_samples`.
  std::optional<std::size_t> summed_segment(const std::vector<std::int64_t>& first_samples);
};

}  // namespace zuk::zuk_run
