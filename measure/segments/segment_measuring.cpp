#include "measure/segments/segment_measuring.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/number_text.h"
#include "core/precision.h"
#include "measure/formats/csv_cells.h"

namespace zuk::zuk_run {
namespace {

const char* measure_name(Measure m) {
  switch (m) {
    case Measure::FRAMES: return "frames";
    case Measure::POINTS: return "points";
    case Measure::AVERAGE: return "average";
  }
  return "";
}

std::string seconds_cell(double s) { return number_cell(s, 6); }


std::vector<std::string> common_cells(const std::string& recording, const Placed& p, Measure m,
                                      int loud) {
  const Segment& seg = *p.segment;
  return {recording,
          seg.tier_name(),
          std::to_string(seg.index),
          seg.label,
          seconds_cell(seg.start_s),
          seconds_cell(seg.end_s),
          number_cell((ext(seg.end_s) - seg.start_s) * 1000, 3),
          measure_name(m),
          std::to_string(loud)};
}

void add_row(SegmentReport& report, std::vector<std::string> cells,
             const std::vector<std::string>& measured, const std::string& note) {
  cells.insert(cells.end(), measured.begin(), measured.end());
  cells.push_back(note);
  report.summary_rows.add(csv_row(cells));
}

std::optional<double> cell_number(const std::string& cell) {
  if (cell.empty()) return std::nullopt;
  return std::stod(cell);
}

std::string joined_note(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + "; " + b;
}

}  // namespace

void SummaryRows::add(std::string_view record) {
  constexpr std::size_t BLOCK = std::size_t{1} << 20;
  if (blocks_.empty() || blocks_.back().size() + record.size() > BLOCK) {
    blocks_.emplace_back().reserve(std::max(BLOCK, record.size()));
  }
  std::string& block = blocks_.back();
  records_.push_back(Record{static_cast<std::uint32_t>(blocks_.size() - 1), static_cast<std::uint32_t>(block.size()),
                            static_cast<std::uint32_t>(record.size())});
  block += record;
}

std::vector<std::string> summary_cells(std::string_view record) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (std::size_t i = 0; i < record.size(); ++i) {
    const char c = record[i];
    if (quoted) {
      if (c != '"') {
        cells.back() += c;
      } else if (i + 1 < record.size() && record[i + 1] == '"') {
        cells.back() += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      cells.emplace_back();
    } else if (c == '\r' && record.substr(i) == "\r\n") {
      break;
    } else {
      cells.back() += c;
    }
  }
  return cells;
}

ResultRow row_of(const std::vector<std::string_view>& lines, std::size_t j) {
  std::optional<ResultRow> row = parse_result_line(lines[j].substr(0, lines[j].size() - 2));
  if (!row) throw std::runtime_error("result line " + std::to_string(j + 1) + " of zuk cannot be read");
  return std::move(*row);
}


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

std::string no_match_warning(const std::optional<std::string>& match, const SegmentList& list) {
  std::string text = "no segment of " + list.source;
  text += match ? " matches --match " + *match : " has a label";
  text += "; labels present:";
  if (list.labels_present.empty()) text += " none";
  // A few of them, each cut short: a source may hold a million labels, or
  // one of a megabyte.
  constexpr std::size_t SHOWN = 20, SHOWN_BYTES = 60;
  for (std::size_t i = 0; i < list.labels_present.size() && i < SHOWN; ++i) {
    const std::string& l = list.labels_present[i];
    std::size_t cut = std::min(l.size(), SHOWN_BYTES);
    while (cut < l.size() && (static_cast<unsigned char>(l[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    text += " \"" + l.substr(0, cut) + (cut < l.size() ? "...\"" : "\"");
  }
  if (list.labels_present.size() > SHOWN) {
    text += " and " + std::to_string(list.labels_present.size() - SHOWN) + " more";
  }
  return text;
}

std::vector<Placed> place_segments(const SegmentList& list, const SegmentPlan& plan, const RecordingSettings& r,
                                   std::int64_t samples, std::vector<std::string>& messages) {
  const Settings& s = r.zuk;
  const double first_s = s.start_ms / 1000;
  const double last_s = to_double((ext(s.start_ms) + ext(samples) * s.sample_ms) / 1000);
  std::vector<Placed> placed;
  placed.reserve(list.segments.size());
  for (const Segment& seg : list.segments) {
    Placed p;
    p.segment = &seg;
    const double d = seg.end_s - seg.start_s;
    const bool portion = plan.measure != Measure::POINTS;
    p.from_s = portion ? seg.start_s + plan.portion_from * d : seg.start_s;
    p.to_s = portion ? seg.start_s + plan.portion_to * d : seg.end_s;
    const std::string name = "segment " + std::to_string(seg.index) + " \"" + seg.label + "\"";
    if (seg.end_s <= first_s || seg.start_s >= last_s) {
      p.outside = true;
      p.note = "outside the recording (" + seconds_cell(first_s) + " to " + seconds_cell(last_s) + " s)";
      messages.push_back(seg.origin() + ": " + name + " lies " + p.note + "; nothing measured");
    } else if (seg.start_s < first_s || seg.end_s > last_s) {
      p.from_s = std::max(p.from_s, first_s);
      p.to_s = std::min(p.to_s, last_s);
      p.note = "clipped to the recording (" + seconds_cell(first_s) + " to " + seconds_cell(last_s) + " s)";
      messages.push_back(seg.origin() + ": " + name + " runs past the recording; measured " + p.note);
    }
    placed.push_back(std::move(p));
  }
  return placed;
}

// Only the lines inside a segment are read: a recording of an hour has
// hundreds of thousands of lines, and its segments often few of them.
void measure_frames(const SegmentMeasuring& c, const std::vector<Placed>& placed,
                    const std::vector<std::string_view>& lines, const std::vector<FramePlace>& places) {
  const RecordingSettings& s = *c.settings;
  std::vector<ResultRow> rows;
  for (const Placed& p : placed) {
    rows.clear();
    if (!p.outside) {
      const FrameSpan span = frames_inside(s, places, p.from_s, p.to_s);
      rows.reserve(span.end - span.begin);
      for (std::size_t j = span.begin; j < span.end; ++j) {
        rows.push_back(row_of(lines, j));
        const std::string position = std::to_string(j - span.begin + 1);
        c.put_frame(SegmentFrame{p.segment, position, places[j].first_sample, places[j].centre_ms,
                                 &rows.back(), lines[j], j});
      }
    }
    std::vector<const ResultRow*> mine;
    for (const ResultRow& r : rows) mine.push_back(&r);
    const int loud = static_cast<int>(std::count_if(
        mine.begin(), mine.end(), [](const ResultRow* r) { return r->level_db.has_value(); }));
    std::string note = p.note;
    if (!p.outside && mine.empty()) note = joined_note(note, "no frame's window lies wholly inside");
    else if (!p.outside && loud == 0) note = joined_note(note, "no loud frame");
    const std::vector<std::string> cells = frame_statistics_cells(mine);
    add_row(*c.report, common_cells(c.recording, p, Measure::FRAMES, loud), cells, note);
    if (c.keep_plot_segments) {
      c.report->segments.push_back(PlotSegment{p.segment->start_s, p.segment->end_s, p.segment->label,
                                               cell_number(cells[3]), cell_number(cells[6])});
    }
  }
}

// The windows each segment asks for, then all of them measured in one run.
void measure_windows(const SegmentMeasuring& c, const std::vector<Placed>& placed, SegmentWindows& zuk) {
  const SegmentPlan& plan = *c.plan;
  const RecordingSettings& s = *c.settings;
  const bool points = plan.measure == Measure::POINTS;
  std::vector<std::vector<std::int64_t>> wanted(placed.size());  // per segment; 0: none there
  std::vector<std::string> notes(placed.size());
  std::vector<std::int64_t> all;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const Placed& p = placed[i];
    notes[i] = p.note;
    if (p.outside) {
      if (points) wanted[i].assign(plan.at.size(), 0);
      continue;
    }
    if (points) {
      std::string missing;
      for (std::size_t k = 0; k < plan.at.size(); ++k) {
        const double t = p.segment->start_s + plan.at[k] * (p.segment->end_s - p.segment->start_s);
        const std::int64_t f = first_sample_centred_at(s, t);
        const bool fits = frame_fits_recording(s, f, c.samples);
        wanted[i].push_back(fits ? f : 0);
        if (!fits) missing += (missing.empty() ? "" : ", ") + plan.at_texts[k];
      }
      if (!missing.empty()) notes[i] = joined_note(notes[i], "no whole window in the recording at " + missing);
    } else {
      for (const std::int64_t f : windows_spread_over(s, p.from_s, p.to_s, plan.windows)) {
        if (frame_fits_recording(s, f, c.samples)) wanted[i].push_back(f);
      }
      const auto got = static_cast<int>(wanted[i].size());
      if (got == 0) {
        notes[i] = joined_note(notes[i], "no window fits in the measured part");
      } else if (got < plan.windows) {
        notes[i] = joined_note(notes[i], std::to_string(got) + " of " +
                                             std::to_string(plan.windows) +
                                             " windows: the segment is short");
      }
    }
    for (const std::int64_t f : wanted[i]) {
      if (f != 0) all.push_back(f);
    }
  }

  std::string lines_text;
  const std::vector<ResultRow> rows = zuk.rows(all, lines_text);

  std::size_t next = 0;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const Placed& p = placed[i];
    std::vector<const ResultRow*> mine;
    int loud = 0;
    for (std::size_t k = 0; k < wanted[i].size(); ++k) {
      const std::int64_t f = wanted[i][k];
      if (f == 0) {
        mine.push_back(nullptr);
        continue;
      }
      const std::size_t source = next++;
      const ResultRow& row = rows[source];
      mine.push_back(&row);
      if (row.level_db) ++loud;
      const double centre = centre_ms(s, f);
      const std::string position = points ? plan.at_texts[k] : std::to_string(k + 1);
      // The time is the window's centre in whole ms, as zuk writes it.
      const std::string time = format_real(centre, 0, 0);
      ResultRow shown = row;
      shown.time_ms = time;
      const std::string line = zuk.line(source, centre);
      c.put_frame(SegmentFrame{p.segment, position, f, centre, &shown, line, source});
    }
    if (!p.outside && loud == 0 && !mine.empty()) notes[i] = joined_note(notes[i], "no loud window");
    std::vector<std::string> cells;
    std::optional<double> centroid, sd;
    if (points) {
      cells = point_cells(mine);
      // The point nearest the middle stands for the segment in the plot.
      std::size_t mid = 0;
      for (std::size_t k = 1; k < plan.at.size(); ++k) {
        if (std::abs(plan.at[k] - 0.5) < std::abs(plan.at[mid] - 0.5)) mid = k;
      }
      centroid = cell_number(cells[mid * VALUE_NAMES.size() + 1]);
      sd = cell_number(cells[mid * VALUE_NAMES.size() + 2]);
    } else if (loud > 0) {
      const Average average = zuk.average(wanted[i]);
      if (average.loud_windows != loud) {
        throw std::runtime_error("zuk's calibration run found " + std::to_string(average.loud_windows) +
                                 " loud windows where its lines show " + std::to_string(loud));
      }
      cells = average_cells(average.moments);
      centroid = cell_number(cells[0]);
      sd = cell_number(cells[1]);
    } else {
      cells.assign(average_columns().size(), "");
    }
    add_row(*c.report, common_cells(c.recording, p, plan.measure, loud), cells, notes[i]);
    if (c.keep_plot_segments) {
      c.report->segments.push_back(PlotSegment{p.segment->start_s, p.segment->end_s, p.segment->label, centroid, sd});
    }
  }
}

}  // namespace zuk::zuk_run
