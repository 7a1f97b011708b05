#include "tools/zuk_run/jobs/segment_job.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <string_view>

#include "core/runtime_error.h"
#include "core/number_text.h"
#include "core/precision.h"
#include "runs/calibration_file.h"
#include "tools/zuk_run/files/atomic_output.h"
#include "tools/zuk_run/files/file_output.h"
#include "measure/formats/csv_cells.h"
#include "measure/formats/recording.h"
#include "measure/formats/result_csv.h"
#include "tools/zuk_run/jobs/zuk_report_text.h"
#include "measure/segments/excerpt_source.h"
#include "measure/segments/excerpt_windows.h"
#include "tools/zuk_run/jobs/recording_warnings.h"
#include "measure/segments/segment_frames.h"
#include "measure/segments/segment_measures.h"
#include "measure/formats/textgrid.h"

namespace zuk::zuk_run {
namespace {

// How much of the per-frame output is gathered before it is written.
constexpr std::size_t FRAME_BLOCK_BYTES = 1 << 20;

struct JobFailure {
  std::string text;
};

SegmentList segments_of(const SegmentPlan& plan, const RecordingJob& job) {
  switch (plan.source) {
    case SegmentSource::TEXTGRID: return textgrid_segments(job.textgrid, plan.filter);
    case SegmentSource::CSV:
      return csv_segments_for(plan.csv_rows, job.path, plan.one_recording, plan.filter, plan.csv_file);
    case SegmentSource::RANGES: break;
    case SegmentSource::NONE: return {};
  }
  SegmentList list;
  list.segments = plan.ranges;
  list.source = "--range";
  return list;
}

// Where the excerpts of a recording are read: from the file, seeking to
// them, where its length is exact; else from the whole recording read at
// once (decoded lossy data, a file shorter than its header, no length).
struct Excerpts {
  Excerpts(const AnalysisPlan& o, const std::string& recording) {
    file.emplace(recording, o.channel);
    rate_hz = file->reader().rate_hz();
    samples = file->reader().announced_frames();
    if (file->reader().exact_length()) return;
    file.reset();
    Recording whole = read_recording(recording, o.channel);
    rate_hz = whole.rate_hz;
    samples = whole.frames;
    stream = std::move(whole.stream);
    memory.emplace(stream);
  }
  ExcerptSource& source() { return file ? static_cast<ExcerptSource&>(*file) : *memory; }

  int rate_hz = 0;
  std::int64_t samples = 0;
  std::optional<RecordingExcerpts> file;
  std::vector<std::uint8_t> stream;
  std::optional<StreamExcerpts> memory;
};

// The per-frame output of one frame of a segment; with a calibration the
// CSV ends in its mark and negative share, as a whole recording's does.
void put_frame(std::string& out, bool csv, bool cal, const SegmentFrame& f) {
  if (!csv) {
    out += f.line;
    return;
  }
  out += std::to_string(f.segment->index) + "," + csv_cell(f.segment->label) + "," +
         std::string(f.position) + "," + std::to_string(f.first_sample) + "," +
         number_cell(ext(f.centre_ms) / 1000, 9) + ",";
  append_csv_record(out, *f.row);
  if (f.measures != nullptr) {
    for (const std::string& cell : *f.measures) (out += ',') += cell;
  }
  if (cal) {
    (out += ',') += f.cal_negative ? CAL_NEGATIVE_FLAG : std::string_view();
    (out += ',') += f.negative_share;
  }
  out += "\r\n";
}

void keep_plot_frames(SegmentReport& report, const std::vector<std::string_view>& lines,
                      const std::vector<FramePlace>& places) {
  for (std::size_t j = 0; j < lines.size(); ++j) {
    const ResultRow row = row_of(lines, j);
    PlotFrame f;
    f.time_s = places[j].centre_ms / 1000;
    f.loud = row.level_db.has_value();
    if (f.loud) {
      f.level_db = std::stod(std::string(*row.level_db));
      f.khz_centroid = std::stod(std::string(row.moments[0]));
      f.khz_sd = std::stod(std::string(row.moments[1]));
      f.bark_centroid = std::stod(std::string(row.moments[4]));
    }
    report.frames.push_back(f);
  }
}

}  // namespace

std::string segment_csv_header() {
  return "segment,segment_label,position,first_sample,centre_s," + std::string(csv_header());
}

JobOutcome run_segment_job(const AnalysisPlan& o, const SegmentPlan& plan, bool plot, const RecordingJob& job,
                           const std::string& zuk_path, const std::string& folder, unsigned threads) {
  JobOutcome out;
  const std::string& recording = job.path;
  auto report = std::make_shared<SegmentReport>();
  report->recording = recording;
  out.segments = report;
  try {
    // Beside the recording's folder, not in it: the rows are written into
    // the summary after the folder has gone.
    report->summary_rows.spill_to(folder + ".summary-rows");
    const bool has_source = plan.source != SegmentSource::NONE;
    const SegmentList list = segments_of(plan, job);
    if (has_source && list.segments.empty()) {
      const std::optional<std::string>& match = plan.filter.match;
      out.warnings.push_back(no_match_warning(match ? std::optional("--match " + *match) : std::nullopt, list));
      report->nothing_matched = true;
    }
    Excerpts excerpts(o, recording);
    const RecordingSettings settled = settle_for(o, excerpts.rate_hz);
    const bool zuk_runs = zuk_would_run(settled);

    // The whole recording is measured only for the figure, or to have zuk
    // say why it would not measure with these settings.
    if (plot || !zuk_runs) {
      AnalysisPlan lo = o;
      lo.csv = false;
      const std::string whole_folder = folder + "/whole";
      std::filesystem::create_directories(whole_folder);
      JobOutcome whole = run_job(lo, job, zuk_path, whole_folder);
      out.messages.insert(out.messages.end(), whole.messages.begin(), whole.messages.end());
      // The calibration's warning counts the segments' frames, below, not the whole recording's.
      std::copy_if(whole.warnings.begin(), whole.warnings.end(), std::back_inserter(out.warnings),
                   [](const std::string& w) { return !is_cal_negative_warning(w); });
      if (!whole.ok) throw JobFailure{};  // its messages tell why
      out.measured = whole.measured;
      if (!zuk_runs) throw JobFailure{"zuk-run cannot follow zuk's settings"};
      const std::string whole_text = read_whole_file(whole.result_file);
      const std::optional<std::vector<std::string_view>> lines = result_lines(whole_text);
      if (!lines) throw JobFailure{"zuk's last result line has no line end"};
      keep_plot_frames(*report, *lines, frame_places(settled, lines->size()));
    }
    const Settings& s = settled.zuk;
    report->duration_s = to_double((ext(s.start_ms) + ext(excerpts.samples) * s.sample_ms) / 1000);

    const std::vector<Placed> placed = place_segments(list, plan, settled, excerpts.samples, out.messages);
    if (!placed.empty() && std::all_of(placed.begin(), placed.end(), [](const Placed& p) { return p.outside; })) {
      // Times in ms by mistake, say: a summary of empty rows would look measured.
      out.warnings.push_back("every segment lies outside the recording (" + number_cell(s.start_ms / 1000, 6) +
                             " to " + number_cell(report->duration_s, 6) +
                             " s): nothing was measured; are the times in seconds?");
      report->nothing_matched = true;
    }
    // The per-frame output goes to its file a block at a time as it comes,
    // so that a run of many segments does not hold all of it.
    out.result_file = folder + "/segment-frames.txt";
    AtomicOutput frames_file(out.result_file);
    std::string per_frame;
    std::size_t loud_measured = 0, marked_measured = 0;  // frames or windows of the segments
    const SegmentMeasuring m{&plan, &settled, excerpts.samples, recording, report.get(),
                             [&](const SegmentFrame& f) {
                               if (f.row->level_db) {
                                 ++loud_measured;
                                 if (f.cal_negative) ++marked_measured;
                               }
                               put_frame(per_frame, o.csv, o.cal.has_value(), f);
                               if (per_frame.size() >= FRAME_BLOCK_BYTES) {
                                 frames_file.write(per_frame);
                                 per_frame.clear();
                               }
                             },
                             plot};
    if (!placed.empty()) {
      // The checks and notes of a whole run, when none was made.
      const std::optional<std::string> label =
          out.measured ? out.measured->label : checked_label(o, settled, job, out.messages);
      if (!out.measured) {
        const RecordingReader header(recording, o.channel);
        for (std::string& note : recording_notes(header, o.channel)) out.messages.push_back(std::move(note));
      }
      if (!label) throw JobFailure{};  // its message tells why
      measure::Calibration cal;
      if (o.cal) cal.file = std::filesystem::absolute(*o.cal).string();
      ExcerptWindows windows(settled, *label, excerpts.source(), cal, plot, threads);
      if (plan.measure == Measure::FRAMES) {
        measure_frames(m, placed, windows);
      } else {
        measure_windows(m, placed, windows);
      }
    }
    if (!out.measured) {
      out.measured = MeasuredRecording{recording, o.channel, job.label ? *job.label : default_label(recording), settled};
      if (excerpts.file) {
        for (std::string& w : recording_warnings(excerpts.file->reader(), settled)) out.warnings.push_back(std::move(w));
      }
    }
    if (marked_measured > 0) {
      out.warnings.push_back(cal_negative_warning(
          marked_measured, loud_measured,
          plan.measure == Measure::FRAMES ? "loud frames of the segments" : "loud windows of the segments"));
    }
    frames_file.write(per_frame);
    frames_file.commit();
    out.ok = true;
  } catch (const JobFailure& f) {
    if (!f.text.empty()) out.messages.push_back(f.text);
  } catch (const SegmentError& e) {
    out.messages.push_back(e.what());
  } catch (const TextGridError& e) {
    out.messages.push_back(e.what());
  } catch (const RecordingError& e) {
    out.messages.push_back(e.what());
  } catch (const RuntimeError& e) {
    out.messages.push_back("measuring the windows stopped with " +
                           explain_runtime_error(e.code, e.place.segment, e.place.offset));
  } catch (const std::exception& e) {
    out.messages.push_back(e.what());
  }
  if (!out.ok) {
    out.result_file.clear();
    report->summary_rows.clear();
    report->failure = out.messages.empty() ? "failed" : out.messages.back();
  }
  return out;
}

}  // namespace zuk::zuk_run
