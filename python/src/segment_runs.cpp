#include "python/src/segment_runs.h"

#include <limits>
#include <stdexcept>

#include "core/number_text.h"
#include "core/sizes.h"
#include "runs/calibration_file.h"
#include "tools/zuk_run/csv_cells.h"
#include "tools/zuk_run/excerpt_layout.h"
#include "tools/zuk_run/result_csv.h"
#include "tools/zuk_run/segment_frames.h"
#include "tools/zuk_run/segment_measuring.h"

namespace zuk::python {
namespace {

// A sample array over int16 values this process holds.
SampleArray int16_samples(const std::vector<std::int16_t>& values) {
  SampleArray a;
  a.data = reinterpret_cast<const unsigned char*>(values.data());
  a.count = static_cast<std::int64_t>(values.size());
  a.stride = sizeof(std::int16_t);
  a.type = SampleType::INT16;
  return a;
}

std::vector<std::uint8_t> stream_of(const SampleArray& samples) {
  std::vector<std::uint8_t> stream(static_cast<std::size_t>(samples.count) * 2);
  std::int64_t next = 0;
  read_samples(samples, next, stream);
  return stream;
}

struct CalFileMissing {};

// The windows measured by the analysis run in-process over a stream of
// their excerpts, as zuk-run has zuk measure them; the average summed by
// the calibration run, as zuk-run sums it.
class InProcessWindows final : public zuk_run::SegmentWindows {
 public:
  InProcessWindows(const SegmentRequest& rq, const Settings& s, const std::vector<std::uint8_t>& stream)
      : rq_(rq), s_(s), stream_(stream) {
    RunOptions eo = rq.run;
    eo.start_ms = 0;
    eo.step_ms = zuk_run::excerpt_step_ms(s);
    excerpt_settings_ = zuk_run_settings(eo);
    if (rq.plan.measure == zuk_run::Measure::AVERAGE) {
      if (rq.cal.powers) {
        std::copy_n(rq.cal.powers->begin(), BIN_TABLE_SIZE, cal_);
        has_cal_ = true;
      } else if (rq.cal.path) {
        if (!load_calibration(*rq.cal.path, cal_)) throw CalFileMissing{};
        has_cal_ = true;
      }
    }
  }

  std::vector<zuk_run::ResultRow> rows(const std::vector<std::int64_t>& first_samples,
                                       std::string& text) override {
    if (first_samples.empty()) return {};
    const std::vector<std::int16_t> samples = excerpt_samples(first_samples);
    const SampleArray a = int16_samples(samples);
    AnalysisResult r = analyse_samples(excerpt_settings_, a, rq_.cal);
    if (r.cal_file_not_found) throw CalFileMissing{};
    if (r.frames.size() != first_samples.size()) {
      throw std::runtime_error("the run measured " + std::to_string(r.frames.size()) + " of the " +
                               std::to_string(first_samples.size()) + " windows");
    }
    frames = std::move(r.frames);
    text = format_lines(frames.data(), frames.size(), "");
    std::size_t bad = 0;
    std::optional<std::vector<zuk_run::ResultRow>> rows = zuk_run::result_rows(text, &bad);
    if (!rows) throw std::runtime_error("result line " + std::to_string(bad) + " cannot be read");
    return std::move(*rows);
  }

  zuk_run::Average average(const std::vector<std::int64_t>& first_samples) override {
    const std::vector<std::int16_t> samples = excerpt_samples(first_samples);
    return zuk_run::average_moments(
        zuk_run::AverageInput{&s_, &excerpt_settings_, &samples, has_cal_ ? cal_ : nullptr});
  }

  std::vector<FrameRecord> frames;  // of the last rows()

 private:
  std::vector<std::int16_t> excerpt_samples(const std::vector<std::int64_t>& first_samples) const {
    return zuk_run::excerpt_samples(excerpt_settings_, s_, stream_, first_samples);
  }

  const SegmentRequest& rq_;
  const Settings& s_;
  const std::vector<std::uint8_t>& stream_;
  Settings excerpt_settings_;
  float cal_[BIN_TABLE_SIZE] = {};
  bool has_cal_ = false;
};

SegmentFrameRecord record_of(const zuk_run::SegmentFrame& f, const FrameRecord& frame) {
  SegmentFrameRecord r{f.segment->index, std::stod(std::string(f.position)), frame};
  return r;
}

}  // namespace

zuk_run::SegmentList textgrid_list(const std::string& path, const zuk_run::SegmentFilter& filter) {
  return zuk_run::textgrid_segments(path, filter);
}

zuk_run::SegmentList row_list(const std::vector<zuk_run::Segment>& rows, const zuk_run::SegmentFilter& filter) {
  std::vector<zuk_run::CsvSegment> csv;
  for (const zuk_run::Segment& s : rows) csv.push_back(zuk_run::CsvSegment{"", s});
  return zuk_run::csv_segments_for(csv, "", true, filter, "segments");
}

SegmentResult measure_segments(const SegmentRequest& rq) {
  SegmentResult result;
  const Settings s = zuk_run_settings(rq.run);
  const int n = window_len(s);
  const std::int64_t samples = rq.samples->count;
  zuk_run::SegmentReport report;
  report.recording = rq.recording;
  const std::vector<zuk_run::Placed> placed =
      zuk_run::place_segments(rq.list, rq.plan, s, samples, result.messages);
  const auto keep = [&](const zuk_run::SegmentFrame& f, const FrameRecord& frame) {
    result.frames.push_back(record_of(f, frame));
    result.frame_labels.push_back(f.segment->label);
  };
  try {
    if (rq.plan.measure == zuk_run::Measure::FRAMES) {
      AnalysisResult whole = analyse_samples(s, *rq.samples, rq.cal);
      if (whole.cal_file_not_found) throw CalFileMissing{};
      const std::string text = format_lines(whole.frames.data(), whole.frames.size(), "");
      const std::optional<std::vector<std::string_view>> lines = zuk_run::result_lines(text);
      if (!lines) throw std::runtime_error("the last result line has no line end");
      const std::vector<zuk_run::FramePlace> places = zuk_run::frame_places(s, lines->size());
      const zuk_run::SegmentMeasuring m{&rq.plan, &s, samples, rq.recording, &report,
                                        [&](const zuk_run::SegmentFrame& f) { keep(f, whole.frames[f.source]); }};
      zuk_run::measure_frames(m, placed, *lines, places);
    } else if (!placed.empty()) {
      const std::vector<std::uint8_t> stream = stream_of(*rq.samples);
      InProcessWindows zuk(rq, s, stream);
      const zuk_run::SegmentMeasuring m{
          &rq.plan, &s, samples, rq.recording, &report, [&](const zuk_run::SegmentFrame& f) {
            FrameRecord frame = zuk.frames[f.source];
            // The window as it lies in the recording, with the time zuk-run shows for it.
            frame.time_ms = std::stod(std::string(f.row->time_ms));
            frame.first_sample = f.first_sample - 1;
            frame.centre_s = frame_centre_s(s, n, frame.first_sample);
            keep(f, frame);
          }};
      zuk_run::measure_windows(m, placed, zuk);
    }
  } catch (const CalFileMissing&) {
    result.cal_file_not_found = true;
    return result;
  }
  result.columns = zuk_run::summary_columns(rq.plan);
  for (std::size_t i = 0; i < report.summary_rows.size(); ++i) {
    result.rows.push_back(zuk_run::summary_cells(report.summary_rows[i]));
  }
  result.csv = zuk_run::csv_row(result.columns);
  for (const std::vector<std::string>& row : result.rows) result.csv += zuk_run::csv_row(row);
  return result;
}

}  // namespace zuk::python
