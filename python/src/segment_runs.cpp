#include "python/src/segment_runs.h"

#include <stdexcept>

#include "measure/formats/csv_cells.h"
#include "measure/formats/result_csv.h"
#include "measure/segments/excerpt_windows.h"
#include "measure/segments/segment_frames.h"
#include "measure/segments/segment_measuring.h"
#include "python/src/in_process_runs.h"

namespace zuk::python {
namespace {

std::vector<std::uint8_t> stream_of(const SampleArray& samples) {
  std::vector<std::uint8_t> stream(static_cast<std::size_t>(samples.count) * 2);
  std::int64_t next = 0;
  read_samples(samples, next, stream);
  return stream;
}

struct CalFileMissing {};

SegmentFrameRecord segment_record(const zuk_run::SegmentFrame& f, const FrameRecord& frame) {
  return SegmentFrameRecord{f.segment->index, std::stod(std::string(f.position)), frame};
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
  const RecordingSettings& s = *rq.settings;
  const std::int64_t samples = rq.samples->count;
  zuk_run::SegmentReport report;
  report.recording = rq.recording;
  const std::vector<zuk_run::Placed> placed =
      zuk_run::place_segments(rq.list, rq.plan, s, samples, result.messages);
  const auto keep = [&](const zuk_run::SegmentFrame& f, const FrameRecord& frame) {
    result.frames.push_back(segment_record(f, frame));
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
      std::optional<zuk_run::ExcerptWindows> windows;
      try {
        windows.emplace(s, "", stream, rq.cal);
      } catch (const measure::CalibrationFileMissing&) {
        throw CalFileMissing{};
      }
      const zuk_run::SegmentMeasuring m{
          &rq.plan, &s, samples, rq.recording, &report, [&](const zuk_run::SegmentFrame& f) {
            const zuk_run::WindowValues& v = windows->values()[f.source];
            // The window as it lies in the recording, with the time zuk-run shows for it.
            keep(f, record_of(s, std::stod(std::string(f.row->time_ms)), f.first_sample - 1, v.loud, v.level_db,
                              v.moments));
          }};
      zuk_run::measure_windows(m, placed, *windows);
    }
  } catch (const CalFileMissing&) {
    result.cal_file_not_found = true;
    return result;
  }
  result.columns = zuk_run::summary_columns(rq.plan);
  result.rows = std::move(report.summary_rows);
  result.csv = zuk_run::csv_row(result.columns);
  for (const std::vector<std::string>& row : result.rows) result.csv += zuk_run::csv_row(row);
  return result;
}

}  // namespace zuk::python
