// The segments of one recording measured from zuk's result lines: where
// each segment lies in the recording, which frames or windows it takes,
// its per-frame output and its summary row. zuk-run gets the lines from zuk
// itself; the Python module from the same runs in-process. Both measure
// with this code, so their summaries agree to the byte.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "runs/bin_range.h"
#include "measure/formats/result_csv.h"
#include "measure/segments/segment_frames.h"
#include "measure/segments/segment_measures.h"
#include "measure/segments/segment_plan.h"
#include "measure/formats/segment_source.h"

namespace zuk::zuk_run {

// One frame of the whole recording, for the plot.
struct PlotFrame {
  double time_s = 0;
  bool loud = false;
  double level_db = 0, khz_centroid = 0, khz_sd = 0, bark_centroid = 0;
};

// Where a row's loud frame, point or window lies, and its kHz centroid.
struct PlotMark {
  double time_s = 0, khz_centroid = 0;
};

struct PlotSegment {
  double start_s = 0, end_s = 0;
  std::string label;
  // The segment's kHz centroid and sd as the summary gives them; none when
  // nothing was loud.
  std::optional<double> khz_centroid, khz_sd;
  int index = 0;  // the summary's index cell
  std::vector<PlotMark> marks;
  // The time-averaged spectrum in dB (token_spectrum.h) over the moments'
  // bins; empty when nothing was loud.
  std::vector<float> spectrum_db;
};

// What the spectra figures need of a recording's transform.
struct PlotSpectra {
  BinRange bins{1, 0};   // the moments' bins
  double bin_khz = 0;    // the kHz between bins
  bool peak = false;     // --measures peak: the mid band's peak is marked
  BinRange mid{1, 0};    // the mid band's bins, where the peak is sought
  std::vector<double> band_edges_khz;  // --measures bands: the edges are marked
  std::size_t spectrum_bins() const {
    return bins.hi_bin >= bins.lo_bin ? static_cast<std::size_t>(bins.hi_bin - bins.lo_bin + 1) : 0;
  }
};

// The rows of a summary, each its CSV record with its line end (csv_row of
// its cells, in summary_columns() order), end to end in blocks of a MiB: a
// source may hold a million segments, and a string or a cell each would
// take more than the row itself, one text growing by doubling would copy
// itself. With spill_to(), every full block goes to the end of a scratch
// file instead of staying in memory.
class SummaryRows {
 public:
  void add(std::string_view record);
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Record i; only of rows never spilled.
  std::string_view operator[](std::size_t i) const {
    const Record& r = records_.at(i);
    return std::string_view(blocks_[r.block]).substr(r.begin, r.size);
  }
  // From now on the full blocks go to `file` (made anew; the caller's
  // scratch, which outlives the rows' last use). Throws std::runtime_error
  // when it cannot be written, here or in add().
  void spill_to(std::string file);
  // Every record, in order, a block at a time. Throws std::runtime_error
  // when the scratch file cannot be read back.
  void for_each_block(const std::function<void(std::string_view)>& put) const;
  void clear();

 private:
  struct Record {
    std::uint32_t block, begin, size;
  };
  std::vector<std::string> blocks_;
  std::vector<Record> records_;  // none once spilling
  std::size_t count_ = 0;
  std::string spill_file_;
};

struct SegmentReport {
  std::string recording;
  SummaryRows summary_rows;
  std::string failure;  // why the recording was not measured; then there are no rows
  bool nothing_matched = false;  // a warning was given; zuk-run ends with status 1
  std::vector<PlotFrame> frames;  // with --plot
  double duration_s = 0;
  std::vector<PlotSegment> segments;  // only when SegmentMeasuring::keep_plot_segments
  PlotSpectra spectra;                // likewise
  // The measure as the figures name it: "frames", "points at 0.5" (the
  // point the summary figure shows), "average of 6 windows", with
  // ", multitaper:K" for multitaper spectra.
  std::string measure_title;
};

// The cells of a row of summary_rows.
std::vector<std::string> summary_cells(std::string_view record);

// The summary's columns for the plan's measure.
std::vector<std::string> summary_columns(const SegmentPlan& plan);

// The warning when no segment of `list` is measured, with the first 20
// labels present (each cut to 60 bytes) and how many more there are;
// `match_shown` is the match as the caller's user gave it (zuk-run's
// "--match REGEX").
std::string no_match_warning(const std::optional<std::string>& match_shown, const SegmentList& list);

// A segment as measured: the annotation's times, and the part of it that
// lies in the recording.
struct Placed {
  const Segment* segment = nullptr;  // of the SegmentList, which outlives it
  double from_s = 0, to_s = 0;  // the measured part (portion, within the recording)
  bool outside = false;         // no part of it lies in the recording
  std::string note;
};

// The segments placed in a recording of `samples` samples: the portion
// taken (but for points), clipped to the recording; a note in `messages`
// for each segment clipped or outside it.
std::vector<Placed> place_segments(const SegmentList& list, const SegmentPlan& plan, const RecordingSettings& s,
                                   std::int64_t samples, std::vector<std::string>& messages);

// One frame of a segment's per-frame output.
struct SegmentFrame {
  const Segment* segment = nullptr;
  std::string_view position;  // its number in the segment, or the point's proportion
  std::int64_t first_sample = 0;
  double centre_ms = 0;
  double time_ms = 0;              // the time its line is written with (before rounding to ms)
  const ResultRow* row = nullptr;  // zuk's values, the time as shown
  std::string_view line;           // zuk's line, the time as shown
  std::size_t source = 0;  // its index among the windows of the current batch (SegmentWindows::rows)
  // The cells of the measures beyond the moments (SegmentWindows::measure_cells).
  const std::vector<std::string>* measures = nullptr;
  // With a calibration: the mark and the negative share's cell (empty for
  // a quiet frame), as the whole recording's CSV gives them.
  bool cal_negative = false;
  std::string_view negative_share;
};

// What the points and average measures ask of zuk.
class SegmentWindows {
 public:
  virtual ~SegmentWindows() = default;
  // The lines for the frames starting at `first_samples`, in that order
  // (views into `text`). Throws std::runtime_error when the run fails.
  virtual std::vector<ResultRow> rows(const std::vector<std::int64_t>& first_samples, std::string& text) = 0;
  // The line for window `window` of the last rows() with `time_ms` as
  // its frame time (the time a window is shown with).
  virtual std::string line(std::size_t window, double time_ms) = 0;
  // The average of windows (segment_measures.h), of the last rows() or not.
  virtual Average average(const std::vector<std::int64_t>& first_samples) = 0;
  // The next rows() takes the windows of segments of these many windows
  // each, in order, whose averages are asked for after it: it may add up
  // their power spectra as it goes instead of average() transforming the
  // windows again. Changes no value.
  virtual void expect_averages(std::vector<std::size_t> windows_per_segment) {
    static_cast<void>(windows_per_segment);
  }
  // The cells of the measures beyond the moments of window `window` of the
  // last rows(), one per column (empty for a quiet window); none when none
  // are asked for.
  virtual std::vector<std::string> measure_cells(std::size_t window) {
    static_cast<void>(window);
    return {};
  }
  // The negative share's cell of window `window` of the last rows()
  // (result_csv.h); empty for a quiet window or without a calibration.
  virtual std::string negative_share_cell(std::size_t window) {
    static_cast<void>(window);
    return {};
  }
  // Whether window `window` of the last rows() is loud and marked by the
  // calibration (spectrum/cal_negative.h); false without one.
  virtual bool cal_negative(std::size_t window) {
    static_cast<void>(window);
    return false;
  }
  // The power spectrum of window `window` of the last rows() as its
  // moments took it (bins 0..bin_count); null for a quiet window, or when
  // the spectra are not kept.
  virtual const float* power(std::size_t window) const {
    static_cast<void>(window);
    return nullptr;
  }
};

struct SegmentMeasuring {
  const SegmentPlan* plan = nullptr;
  const RecordingSettings* settings = nullptr;  // the recording's
  std::int64_t samples = 0;            // in the recording
  std::string recording;               // the summary's first cell
  SegmentReport* report = nullptr;     // gets the rows and the plot's segments
  std::function<void(const SegmentFrame&)> put_frame;  // the per-frame output
  bool keep_plot_segments = false;     // report->segments, for the figures
};

// Line `j` of `lines` (each with its CR LF), read; std::runtime_error
// when it is not a result line.
ResultRow row_of(const std::vector<std::string_view>& lines, std::size_t j);

// frames: each segment's frames (those of the recording's run over
// `m.samples` whose whole window lies in its measured part; none for a
// segment outside the recording), their lines measured by `zuk` in batches
// and written with their grid times, as the whole recording's run writes
// them. Throws std::runtime_error for a line that cannot be read.
void measure_frames(const SegmentMeasuring& m, const std::vector<Placed>& placed, SegmentWindows& zuk);

// points and average: every segment's windows measured, in batches.
void measure_windows(const SegmentMeasuring& m, const std::vector<Placed>& placed, SegmentWindows& zuk);

}  // namespace zuk::zuk_run
