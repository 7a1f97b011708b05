/*
 * Measures labelled segments of an in-memory recording and returns both per-frame values and a
 * summary table. A segment list is built from a TextGrid or from rows, placed on the recording,
 * and measured over excerpt windows that read a byte stream made from the array. A callback
 * collects frames, labels and extra fields while the measuring fills a report, which becomes the
 * summary cells and CSV text at the end.
 */
#include "python/src/segment_runs.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "measure/formats/csv_cells.h"
#include "measure/formats/result_csv.h"
#include "measure/segments/excerpt_windows.h"
#include "measure/segments/segment_frames.h"
#include "measure/segments/segment_measuring.h"
#include "python/src/in_process_runs.h"
#include "measure/spectral_measures.h"

namespace zuk::python {
namespace {

// The buffer holds exactly two bytes per sample (3 samples give 6 bytes), so a single read_samples
// call converts the whole array.
std::vector<std::uint8_t> stream_of(const SampleArray& samples) {
  std::vector<std::uint8_t> stream(static_cast<std::size_t>(samples.count) * 2);
  std::int64_t next = 0;
  read_samples(samples, next, stream);
  return stream;
}

// Thrown only when constructing the windows finds no calibration file, so the outer handler cannot
// mistake a later failure for that case.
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
  // Frames and labels are pushed together, so index i means the same frame in both.
  const auto keep = [&](const zuk_run::SegmentFrame& f, const FrameRecord& frame) {
    result.frames.push_back(segment_record(f, frame));
    result.frame_labels.push_back(f.segment->label);
  };
  try {
    // With nothing placed, no calibration file is looked for and the CSV is just its header row.
    if (!placed.empty()) {
      const std::vector<std::uint8_t> stream = stream_of(*rq.samples);
      zuk_run::StreamExcerpts source(stream);
      // Optional so that construction can sit in its own try block while the windows live on for
      // the measuring.
      std::optional<zuk_run::ExcerptWindows> windows;
      try {
        windows.emplace(s, "", source, rq.cal);
      } catch (const measure::CalibrationFileMissing&) {
        throw CalFileMissing{};
      }
      const bool frames = rq.plan.measure == zuk_run::Measure::FRAMES;
      result.extra.names = extra_field_names(s, rq.cal.given());
      const std::size_t measure_count = measure::measure_columns(s.measures.selection).size();
      const zuk_run::SegmentMeasuring m{
          &rq.plan, &s, samples, rq.recording, &report, [&](const zuk_run::SegmentFrame& f) {
            const zuk_run::WindowValues& v = windows->values()[f.source];
            // A frame with its grid time, as the whole run gives it; a
            // window with the time zuk-run shows for it.
            const double time_ms = frames ? f.time_ms : std::stod(std::string(f.row->time_ms));
            keep(f, record_of(s, time_ms, f.first_sample - 1, v.loud, v.level_db, v.moments));
            if (result.extra.names.empty()) return;
            std::vector<float>& values = result.extra.values;
            const std::size_t at = values.size();
            // Appends one row of NaN per frame, keeping values a flat table. With 2 measures and a
            // calibration, the third frame's row starts at 6 and its negative share lands at 8.
            values.resize(at + result.extra.names.size(), std::numeric_limits<float>::quiet_NaN());
            // A quiet frame keeps NaN for its measures.
            if (const float* measured = windows->measure_values(f.source); measured != nullptr && v.loud) {
              std::copy(measured, measured + measure_count, values.begin() + static_cast<std::ptrdiff_t>(at));
            }
            if (rq.cal.given()) values[at + measure_count] = v.negative_share;
          }};
      if (frames) {
        zuk_run::measure_frames(m, placed, *windows);
      } else {
        zuk_run::measure_windows(m, placed, *windows);
      }
    }
  } catch (const CalFileMissing&) {
    // Only messages from placing the segments accompany this flag; columns, rows and csv stay
    // empty.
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
