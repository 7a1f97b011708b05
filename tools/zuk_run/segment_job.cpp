/*
 * Turns one recording and a segment plan into a summary row per segment, a per-frame text and the
 * data for a plot. run_segment_job gets the segments, the recording's length and zuk's settings,
 * runs zuk on the whole recording where frames or a plot need it, and places each segment within
 * the recording. Then measure_frames picks lines from that run, or measure_windows has chosen
 * windows measured as excerpts. Both write to one report and one output string through Context, in
 * segment order. Failures travel as exceptions up to run_segment_job, which turns them into
 * messages.
 */
#include "tools/zuk_run/segment_job.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>

#include "core/runtime_error.h"
#include "core/number_text.h"
#include "core/precision.h"
#include "runs/calibration_file.h"
#include "tools/zuk_run/file_output.h"
#include "tools/zuk_run/recording.h"
#include "tools/zuk_run/result_csv.h"
#include "tools/zuk_run/zuk_report_text.h"
#include "tools/zuk_run/excerpt_run.h"
#include "tools/zuk_run/segment_frames.h"
#include "tools/zuk_run/segment_measures.h"
#include "tools/zuk_run/summary_csv.h"
#include "tools/zuk_run/textgrid.h"
#include "tools/zuk_run/analysis_options.h"

namespace zuk::zuk_run {
namespace {

// Ends the job from any depth: run_segment_job catches it and adds the text to the messages, or
// adds nothing if the text is empty.
struct JobFailure {
  std::string text;
};

const char* measure_name(Measure m) {
  switch (m) {
    case Measure::FRAMES: return "frames";
    case Measure::POINTS: return "points";
    case Measure::AVERAGE: return "average";
  }
  return "";
}

std::string seconds_cell(double s) { return number_cell(s, 6); }

// A segment as measured: the annotation's times, and the part of it that
// lies in the recording.
struct Placed {
  Segment segment;
  // For points these start as the segment's own times and place no window; measure_windows works
  // from the segment itself there.
  double from_s = 0, to_s = 0;  // the measured part (portion, within the recording)
  bool outside = false;         // no part of it lies in the recording
  // Empty if there is nothing to tell; otherwise it begins the note in the row's last column.
  std::string note;
};

struct Recorded {
  int rate_hz = 0;
  std::int64_t samples = 0;
  std::vector<std::uint8_t> stream;  // only for points and average
};

// A TextGrid goes before a segment CSV, and a CSV before ranges, so one source is used even if
// several are set. The filter is passed on for the first two; ranges are taken as the plan holds
// them.
SegmentList segments_of(const Options& o, const SegmentPlan& plan, const std::string& recording) {
  if (o.textgrid) {
    return textgrid_segments(textgrid_of(o, recording), plan.filter);
  }
  if (o.segments) {
    return csv_segments_for(plan.csv_rows, recording, o.recordings.size() == 1, plan.filter,
                            *o.segments);
  }
  SegmentList list;
  list.segments = plan.ranges;
  list.source = "--range";
  return list;
}

// With --match x and labels a and b in the source, the text ends in: matches --match x; labels
// present: "a" "b".
std::string no_match_warning(const Options& o, const SegmentList& list) {
  std::string text = "no segment of " + list.source;
  text += o.match ? " matches --match " + *o.match : " has a label";
  text += "; labels present:";
  if (list.labels_present.empty()) text += " none";
  for (const std::string& l : list.labels_present) text += " \"" + l + "\"";
  return text;
}

// If no samples are needed, the announced length is enough and the stream stays empty. An
// announced length of zero or less tells nothing, so the recording is then read whole to count its
// samples, and the stream is filled as well.
Recorded read_recorded(const Options& o, const std::string& recording, bool need_samples) {
  Recorded r;
  if (!need_samples) {
    const RecordingReader reader(recording, o.channel);
    r.rate_hz = reader.rate_hz();
    r.samples = reader.announced_frames();
    if (r.samples > 0) return r;
  }
  Recording whole = read_recording(recording, o.channel);
  r.rate_hz = whole.rate_hz;
  r.samples = whole.frames;
  r.stream = std::move(whole.stream);
  return r;
}

// Returns one entry per segment, in list order, including those outside, so that each segment
// still gets its summary row.
std::vector<Placed> place_segments(const SegmentList& list, const SegmentPlan& plan,
                                   const Settings& s, std::int64_t samples,
                                   std::vector<std::string>& messages) {
  const double first_s = s.start_ms / 1000;
  // The end is the start plus the length: from 0 ms, 16000 samples of 0.0625 ms end at 1 s. The
  // sum is formed in extended precision and rounded once.
  const double last_s = to_double((ext(s.start_ms) + ext(samples) * s.sample_ms) / 1000);
  std::vector<Placed> placed;
  for (const Segment& seg : list.segments) {
    Placed p;
    p.segment = seg;
    const double d = seg.end_s - seg.start_s;
    const bool portion = plan.measure != Measure::POINTS;
    // The portion is taken of the annotated segment, before any clipping. A segment from 0.9 to
    // 1.2 s with portion 0.25 to 0.75 gives 0.975 to 1.125 s; in a recording that ends at 1 s, the
    // clipping below then makes it 0.975 to 1 s.
    p.from_s = portion ? seg.start_s + plan.portion_from * d : seg.start_s;
    p.to_s = portion ? seg.start_s + plan.portion_to * d : seg.end_s;
    const std::string name = "segment " + std::to_string(seg.index) + " \"" + seg.label + "\"";
    // A segment that only touches an edge of the recording shares no time with it and counts as
    // outside.
    if (seg.end_s <= first_s || seg.start_s >= last_s) {
      p.outside = true;
      p.note = "outside the recording (" + seconds_cell(first_s) + " to " + seconds_cell(last_s) + " s)";
      messages.push_back(seg.origin + ": " + name + " lies " + p.note + "; nothing measured");
    } else if (seg.start_s < first_s || seg.end_s > last_s) {
      p.from_s = std::max(p.from_s, first_s);
      p.to_s = std::min(p.to_s, last_s);
      p.note = "clipped to the recording (" + seconds_cell(first_s) + " to " + seconds_cell(last_s) + " s)";
      messages.push_back(seg.origin + ": " + name + " runs past the recording; measured " + p.note);
    }
    placed.push_back(std::move(p));
  }
  return placed;
}

// zuk's line for a frame with `time` as its frame time.
std::string line_with_time(const ResultRow& row, std::string_view time) {
  std::string line(time);
  // A frame without a level gets no level field at all, not an empty one.
  if (row.level_db) (line += '\t') += *row.level_db;
  for (const std::string_view m : row.moments) (line += '\t') += m;
  line += " t=";
  // Times under three characters are padded on the left, so 85 is written as "t= 85"; longer ones
  // are written in full.
  if (time.size() < 3) line.append(3 - time.size(), ' ');
  ((line += time) += ' ') += row.label;
  return line + "\r\n";
}

// The per-frame output of one frame of a segment.
void put_frame(std::string& out, bool csv, const Segment& seg, const std::string& position,
               std::int64_t first_sample, double centre_ms, const ResultRow& row,
               std::string_view line) {
  // zuk's line brings its own line end and is copied unchanged; segment, position and sample
  // number go only into CSV.
  if (!csv) {
    out += line;
    return;
  }
  out += std::to_string(seg.index) + "," + csv_cell(seg.label) + "," + position + "," +
         std::to_string(first_sample) + "," + number_cell(ext(centre_ms) / 1000, 9) + ",";
  append_csv_record(out, row);
  out += "\r\n";
}

// The first nine cells of a summary row, in the order of the first nine names in summary_columns.
// Times and duration are those of the annotation, even when the measured part is clipped or a
// portion; the loud count goes under n_frames.
std::vector<std::string> common_cells(const std::string& recording, const Placed& p, Measure m,
                                      int loud) {
  const Segment& seg = p.segment;
  return {recording,
          seg.tier,
          std::to_string(seg.index),
          seg.label,
          seconds_cell(seg.start_s),
          seconds_cell(seg.end_s),
          number_cell((ext(seg.end_s) - seg.start_s) * 1000, 3),
          measure_name(m),
          std::to_string(loud)};
}

// The measured cells must be as many as the plan's measured columns, blanks included, or the note
// would slip under another heading.
void add_row(SegmentReport& report, std::vector<std::string> cells,
             const std::vector<std::string>& measured, const std::string& note) {
  cells.insert(cells.end(), measured.begin(), measured.end());
  cells.push_back(note);
  report.summary_rows.push_back(std::move(cells));
}

// A blank cell means not measured, which the plot must be able to tell from a measured zero.
std::optional<double> cell_number(const std::string& cell) {
  if (cell.empty()) return std::nullopt;
  return std::stod(cell);
}

std::string joined_note(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + "; " + b;
}

// Holds references only, most of them to locals of run_segment_job, so it must not outlive that
// call.
struct Context {
  const Options& o;
  const SegmentPlan& plan;
  const Settings& s;
  const std::string& recording;
  const std::string& zuk_path;
  const Recorded& rec;
  SegmentReport& report;
  std::string& out;
  std::vector<std::string>& messages;
};

// Line `j` of zuk's result, read.
ResultRow row_of(const std::vector<std::string_view>& lines, std::size_t j) {
  // The last two characters are the line end, which the parser is not given. The number in the
  // failure text counts lines from 1.
  std::optional<ResultRow> row = parse_result_line(lines[j].substr(0, lines[j].size() - 2));
  if (!row) throw JobFailure{"result line " + std::to_string(j + 1) + " of zuk cannot be read"};
  return std::move(*row);
}

// Only the lines inside a segment are read: a recording of an hour has
// hundreds of thousands of lines, and its segments often few of them.
void measure_frames(Context& c, const std::vector<Placed>& placed,
                    const std::vector<std::string_view>& lines,
                    const std::vector<FramePlace>& places) {
  std::vector<ResultRow> rows;
  for (const Placed& p : placed) {
    rows.clear();
    if (!p.outside) {
      const FrameSpan span = frames_inside(c.s, places, p.from_s, p.to_s);
      for (std::size_t j = span.begin; j < span.end; ++j) {
        rows.push_back(row_of(lines, j));
        put_frame(c.out, c.o.csv, p.segment, std::to_string(j - span.begin + 1),
                  places[j].first_sample, places[j].centre_ms, rows.back(), lines[j]);
      }
    }
    // Pointers are taken only once all rows are in, since a growing vector would move the rows and
    // leave earlier pointers dangling.
    std::vector<const ResultRow*> mine;
    for (const ResultRow& r : rows) mine.push_back(&r);
    // A frame is loud if zuk's line carries a level for it.
    const int loud = static_cast<int>(std::count_if(
        mine.begin(), mine.end(), [](const ResultRow* r) { return r->level_db.has_value(); }));
    std::string note = p.note;
    if (!p.outside && mine.empty()) note = joined_note(note, "no frame's window lies wholly inside");
    else if (!p.outside && loud == 0) note = joined_note(note, "no loud frame");
    const std::vector<std::string> cells = frame_statistics_cells(mine);
    add_row(c.report, common_cells(c.recording, p, Measure::FRAMES, loud), cells, note);
    // Each value has three cells, mean, sd and median, with the level first. Cell 3 is thus the
    // mean of the first moment, the kHz centroid, and cell 6 the mean of the second, its sd.
    // Without loud frames both are blank and the plot gets no value.
    c.report.segments.push_back(
        PlotSegment{p.segment.start_s, p.segment.end_s, p.segment.label, cell_number(cells[3]),
                    cell_number(cells[6])});
  }
}

// The windows each segment asks for, then all of them measured in one run.
void measure_windows(Context& c, const std::vector<Placed>& placed, const std::string& folder) {
  // Works in two passes with one run between them: the first gathers the windows of all segments,
  // the second deals the measured rows back out. Both must go through the segments and their
  // windows in the same order.
  const bool points = c.plan.measure == Measure::POINTS;
  std::vector<std::vector<std::int64_t>> wanted(placed.size());  // per segment; 0: none there
  std::vector<std::string> notes(placed.size());
  std::vector<std::int64_t> all;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const Placed& p = placed[i];
    notes[i] = p.note;
    if (p.outside) {
      // One zero per point keeps the row's full set of blank cells; an average needs no such
      // placeholders.
      if (points) wanted[i].assign(c.plan.at.size(), 0);
      continue;
    }
    if (points) {
      std::string missing;
      for (std::size_t k = 0; k < c.plan.at.size(); ++k) {
        // Points are fractions of the annotated segment, not of its clipped part: 0.25 of a
        // segment from 1.0 to 1.4 s is at 1.1 s.
        const double t = p.segment.start_s + c.plan.at[k] * (p.segment.end_s - p.segment.start_s);
        const std::int64_t f = first_sample_centred_at(c.s, t);
        const bool fits = frame_fits_recording(c.s, f, c.rec.samples);
        // A zero holds the place of a window that does not fit, so index k still means the k-th
        // point.
        wanted[i].push_back(fits ? f : 0);
        if (!fits) missing += (missing.empty() ? "" : ", ") + c.plan.at_texts[k];
      }
      if (!missing.empty()) notes[i] = joined_note(notes[i], "no whole window in the recording at " + missing);
    } else {
      for (const std::int64_t f : windows_spread_over(c.s, p.from_s, p.to_s, c.plan.windows)) {
        // Windows that do not fit are dropped here without a placeholder, so for an average
        // wanted[i] holds real sample numbers only.
        if (frame_fits_recording(c.s, f, c.rec.samples)) wanted[i].push_back(f);
      }
      const auto got = static_cast<int>(wanted[i].size());
      if (got == 0) {
        notes[i] = joined_note(notes[i], "no window fits in the measured part");
      } else if (got < c.plan.windows) {
        notes[i] = joined_note(notes[i], std::to_string(got) + " of " +
                                             std::to_string(c.plan.windows) +
                                             " windows: the segment is short");
      }
    }
    // Placeholders are not measured and get no row from the run.
    for (const std::int64_t f : wanted[i]) {
      if (f != 0) all.push_back(f);
    }
  }

  const ExcerptRequest rq{&c.o, &c.s, c.rec.rate_hz, &c.rec.stream, c.recording, c.zuk_path, folder, &c.messages};
  std::string lines_text;
  const std::vector<ResultRow> rows = excerpt_lines(rq, all, lines_text);

  float cal[BIN_TABLE_SIZE] = {};
  // Only the average is calibrated here, as its spectrum is summed in this process; point values
  // are taken from zuk's lines.
  if (!points && c.o.cal && !load_calibration(*c.o.cal, cal)) {
    throw JobFailure{"cannot open the calibration file " + *c.o.cal};
  }
  // Index of the next unused row. It moves on only for windows that were measured, which keeps it
  // in step with the list built above.
  std::size_t next = 0;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const Placed& p = placed[i];
    std::vector<const ResultRow*> mine;
    int loud = 0;
    for (std::size_t k = 0; k < wanted[i].size(); ++k) {
      const std::int64_t f = wanted[i][k];
      if (f == 0) {
        // A null row makes point_cells write blanks for this point and keeps the later points
        // under their own columns.
        mine.push_back(nullptr);
        continue;
      }
      const ResultRow& row = rows[next++];
      mine.push_back(&row);
      if (row.level_db) ++loud;
      const double centre = centre_ms(c.s, f);
      const std::string position = points ? c.plan.at_texts[k] : std::to_string(k + 1);
      // The time is the window's centre in whole ms, as zuk writes it.
      const std::string time = format_real(centre, 0, 0);
      // The row's own time belongs to the stream of excerpts, so a copy gets the window's time in
      // the recording. The row itself stays as it is for the statistics.
      ResultRow shown = row;
      shown.time_ms = time;
      put_frame(c.out, c.o.csv, p.segment, position, f, centre, shown, line_with_time(row, shown.time_ms));
    }
    if (!p.outside && loud == 0 && !mine.empty()) notes[i] = joined_note(notes[i], "no loud window");
    std::vector<std::string> cells;
    std::optional<double> centroid, sd;
    if (points) {
      cells = point_cells(mine);
      // The point nearest the middle stands for the segment in the plot.
      std::size_t mid = 0;
      // On a tie the earlier point wins: of 0.25 and 0.75 the first is taken, of 0.25, 0.5 and
      // 0.75 the second.
      for (std::size_t k = 1; k < c.plan.at.size(); ++k) {
        if (std::abs(c.plan.at[k] - 0.5) < std::abs(c.plan.at[mid] - 0.5)) mid = k;
      }
      // Each point has one cell per value name, level first, so the offsets 1 and 2 reach the kHz
      // centroid and its sd.
      centroid = cell_number(cells[mid * VALUE_NAMES.size() + 1]);
      sd = cell_number(cells[mid * VALUE_NAMES.size() + 2]);
    } else if (loud > 0) {
      const AverageInput in{&c.o, c.rec.rate_hz, &c.s, &c.rec.stream, c.o.cal ? cal : nullptr};
      const Average average = average_moments(in, wanted[i]);
      if (average.loud_windows != loud) {
        throw JobFailure{"zuk's calibration run found " + std::to_string(average.loud_windows) +
                         " loud windows where its lines show " + std::to_string(loud)};
      }
      cells = average_cells(average.moments);
      centroid = cell_number(cells[0]);
      sd = cell_number(cells[1]);
    } else {
      // Without a loud window no average is formed, but the row keeps its width.
      cells.assign(average_columns().size(), "");
    }
    add_row(c.report, common_cells(c.recording, p, c.plan.measure, loud), cells, notes[i]);
    c.report.segments.push_back(
        PlotSegment{p.segment.start_s, p.segment.end_s, p.segment.label, centroid, sd});
  }
}

// Unlike measure_frames, this reads every line, as the plot shows the whole recording. Frames
// without a level are kept too, marked as not loud, with their values left at the defaults.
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
      // The four kHz moments come first, so index 4 is the first Bark moment.
      f.bark_centroid = std::stod(std::string(row.moments[4]));
    }
    report.frames.push_back(f);
  }
}

}  // namespace

// Must follow the cell order of common_cells and add_row: nine common names, the measured ones,
// then the note.
std::vector<std::string> summary_columns(const SegmentPlan& plan) {
  std::vector<std::string> names = {"recording", "tier",        "index",   "label",   "start_s",
                                    "end_s",     "duration_ms", "measure", "n_frames"};
  std::vector<std::string> measured;
  switch (plan.measure) {
    case Measure::FRAMES: measured = frame_statistics_columns(); break;
    case Measure::POINTS: measured = point_columns(plan.at_texts); break;
    case Measure::AVERAGE: measured = average_columns(); break;
  }
  names.insert(names.end(), measured.begin(), measured.end());
  names.push_back("note");
  return names;
}

// The leading names match the fields put_frame writes before the record itself.
std::string segment_csv_header() {
  return "segment,segment_label,position,first_sample,centre_s," + std::string(csv_header());
}

JobOutcome run_segment_job(const Options& o, const SegmentPlan& plan, const std::string& zuk_path,
                           const std::string& recording, const std::string& folder) {
  JobOutcome out;
  auto report = std::make_shared<SegmentReport>();
  report->recording = recording;
  // Attached before anything can fail, so a failed job still hands back a report with the
  // recording's name and the reason.
  out.segments = report;
  try {
    const bool has_source = o.textgrid || o.segments || !o.ranges.empty();
    const SegmentList list = has_source ? segments_of(o, plan, recording) : SegmentList{};
    // An empty match is a warning, not a failure: the job goes on and can still deliver a plot.
    if (has_source && list.segments.empty()) {
      out.warnings.push_back(no_match_warning(o, list));
      report->nothing_matched = true;
    }
    // A plot needs every frame, so points or average with a plot cause both a whole run and a run
    // on excerpts.
    const bool whole_run = plan.measure == Measure::FRAMES || o.plot.has_value();
    const bool windows = has_source && !list.segments.empty() && plan.measure != Measure::FRAMES;
    const Recorded rec = read_recorded(o, recording, windows);
    const std::optional<Settings> s = settings_zuk_holds(o, rec.rate_hz);

    std::vector<std::string_view> lines;
    std::vector<FramePlace> places;
    std::string whole_text;
    // Without settings to follow, zuk is still run, so that its own messages can tell what is
    // wrong with them.
    if (whole_run || !s) {
      Options lo = o;
      // The lines are parsed below, so zuk's own form is needed here even if the user asked for
      // CSV.
      lo.csv = false;
      const std::string whole_folder = folder + "/whole";
      std::filesystem::create_directories(whole_folder);
      JobOutcome whole = run_job(lo, zuk_path, recording, whole_folder);
      out.messages.insert(out.messages.end(), whole.messages.begin(), whole.messages.end());
      out.warnings.insert(out.warnings.end(), whole.warnings.begin(), whole.warnings.end());
      if (!whole.ok) throw JobFailure{};  // its messages tell why
      out.measured = whole.measured;
      if (!s) throw JobFailure{"zuk-run cannot follow zuk's settings"};
      // The lines are views into this text, which is why it is declared outside this block and
      // must not change afterwards.
      whole_text = read_whole_file(whole.result_file);
      std::optional<std::vector<std::string_view>> split = result_lines(whole_text);
      if (!split) throw JobFailure{"zuk's last result line has no line end"};
      lines = std::move(*split);
      places = frame_places(*s, lines.size());
    }
    if (!s) throw JobFailure{"zuk would not measure with these settings"};
    if (!out.measured) {
      // The windows' runs hold the recording's settings but for the step
      // and the start, which place the windows and change no value.
      out.measured = MeasuredRecording{recording, o.channel,
                                       o.label ? *o.label : default_label(recording),
                                       settle_settings(o, rec.rate_hz)};
    }
    report->duration_s = to_double((ext(s->start_ms) + ext(rec.samples) * s->sample_ms) / 1000);
    if (o.plot) keep_plot_frames(*report, lines, places);

    const std::vector<Placed> placed = place_segments(list, plan, *s, rec.samples, out.messages);
    std::string per_frame;
    Context c{o, plan, *s, recording, zuk_path, rec, *report, per_frame, out.messages};
    if (plan.measure == Measure::FRAMES) {
      measure_frames(c, placed, lines, places);
    } else if (!placed.empty()) {
      measure_windows(c, placed, folder + "/excerpts");
    }
    // Written even if nothing was measured, so a job that succeeds has a result file, if an empty
    // one.
    out.result_file = folder + "/segment-frames.txt";
    write_whole_file(out.result_file, per_frame);
    // Set last, so that an exception from any step above leaves the job marked as failed.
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
    out.messages.push_back(std::string("the average spectrum cannot be formed: runtime error ") +
                           std::to_string(e.code) + " (" + error_code_text(e.code) + ") " +
                           place_text(e.place.segment, e.place.offset));
  } catch (const std::exception& e) {
    out.messages.push_back(e.what());
  }
  // Rows added before the failure are dropped, so no half-measured recording reaches the summary.
  // The last message serves as the reason.
  if (!out.ok) {
    out.result_file.clear();
    report->summary_rows.clear();
    report->failure = out.messages.empty() ? "failed" : out.messages.back();
  }
  return out;
}

}  // namespace zuk::zuk_run
