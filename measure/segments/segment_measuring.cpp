/*
 * Turns annotated segments into rows of a summary table, with one CSV record per segment. Placing
 * comes first: it settles what part of a segment lies in the recording and starts the note that
 * ends its row. The two measuring functions then choose windows, have them measured in batches
 * through the shared SegmentWindows, hand the lines to put_frame and append a record to the
 * report's summary rows. Those records wait in memory blocks or in a spill file until they are
 * read out. The cells have to be built in the order in which the column names are listed, since
 * nothing here checks one against the other.
 */
#include "measure/segments/segment_measuring.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/number_text.h"
#include "core/precision.h"
#include "measure/formats/csv_cells.h"
#include "measure/segments/token_spectrum.h"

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

constexpr const char* NEGATIVE_SHARE = "negative_share";


// The nine cells that open a row, in the order of the first nine names in summary_columns. Times
// and duration are those of the annotated segment, not of the portion or clipped part measured;
// the duration is subtracted in extended precision, so 1.25 s to 1.5 s gives "250.000".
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

// The note goes in last because summary_columns ends with it; `measured` must already hold one
// cell for each column between the common ones and the note.
void add_row(SegmentReport& report, std::vector<std::string> cells,
             const std::vector<std::string>& measured, const std::string& note) {
  cells.insert(cells.end(), measured.begin(), measured.end());
  cells.push_back(note);
  report.summary_rows.add(csv_row(cells));
}

// An empty cell means no value was measured; it is caught here because std::stod throws on empty
// text.
std::optional<double> cell_number(const std::string& cell) {
  if (cell.empty()) return std::nullopt;
  return std::stod(cell);
}

// The time at proportion `q` of the annotated segment: the ends as they
// are, and between them in extended precision, so that a segment far from
// 0 s keeps its length.
double time_at(const Segment& seg, double q) {
  if (q == 0) return seg.start_s;
  if (q == 1) return seg.end_s;
  // For a segment from 100 s to 100.4 s, q = 0.25 gives 100 + 0.25 * 0.4 = 100.1 s.
  return to_double(ext(seg.start_s) + ext(q) * (ext(seg.end_s) - ext(seg.start_s)));
}

// What the figures take of the recording's transform and the measure.
void keep_plot_settings(const SegmentMeasuring& c, std::string measure_title) {
  if (!c.keep_plot_segments) return;
  const RecordingSettings& s = *c.settings;
  PlotSpectra& p = c.report->spectra;
  p.bins = s.bins;
  p.bin_khz = measure::bin_khz(s, 1);
  const measure::MeasureSelection& m = s.measures.selection;
  p.peak = m.peak;
  p.mid = BinRange{s.measures.mid.first, s.measures.mid.last};
  if (m.bands) p.band_edges_khz.assign(m.band_edges_khz.begin(), m.band_edges_khz.end());
  // With 4 tapers the title "frames" becomes "frames, multitaper:4".
  if (s.spectrum_tapers > 0) measure_title += ", multitaper:" + std::to_string(s.spectrum_tapers);
  c.report->measure_title = std::move(measure_title);
}

// A segment's marks and spectrum, from the rows it used, for the figures.
class PlotToken {
 public:
  // When no figures are kept, the spectrum gets the range 1 to 0, which holds no bin. on_ must
  // stay declared before spectrum_: members are initialised in the order of declaration, and the
  // spectrum's initialiser reads on_.
  explicit PlotToken(const SegmentMeasuring& c)
      : on_(c.keep_plot_segments), spectrum_(on_ ? c.settings->bins : BinRange{1, 0}) {}
  // Rows without a level are passed over, so marks and spectrum come from loud windows. A null
  // power still leaves the mark and just adds nothing to the spectrum.
  void add(const ResultRow& row, double centre_ms, const float* power) {
    if (!on_ || !row.level_db) return;
    marks_.push_back(PlotMark{centre_ms / 1000, std::stod(std::string(row.moments[0]))});
    if (power != nullptr) spectrum_.add(power);
  }
  // Moves the marks out, so it is to be called once, after the segment's last add.
  void keep(const SegmentMeasuring& c, const Placed& p, std::optional<double> centroid, std::optional<double> sd) {
    if (!on_) return;
    c.report->segments.push_back(PlotSegment{p.segment->start_s, p.segment->end_s, p.segment->label, centroid, sd,
                                             p.segment->index, std::move(marks_), spectrum_.db()});
  }

 private:
  bool on_;
  std::vector<PlotMark> marks_;
  TokenSpectrum spectrum_;
};

std::string joined_note(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + "; " + b;
}

}  // namespace

// Works in two ways. In memory, records fill blocks of 1 MiB and records_ notes where each one
// lies. With a spill file there is a single block that serves as a write buffer, and records_
// stays empty; count_ grows in both cases.
void SummaryRows::add(std::string_view record) {
  constexpr std::size_t BLOCK = std::size_t{1} << 20;
  ++count_;
  if (!spill_file_.empty()) {
    if (blocks_.empty()) blocks_.emplace_back().reserve(BLOCK);
    std::string& block = blocks_.back();
    // The buffer is written out before a record that would overfill it, so a record is never split
    // between two writes here. With 1048000 bytes held, a record of 1000 would pass 1048576, so
    // the held bytes go first. A record larger than a block goes into the empty buffer, which
    // grows to take it.
    if (!block.empty() && block.size() + record.size() > BLOCK) {
      // Appending keeps the blocks already written; spill_to has emptied the file beforehand.
      std::ofstream out(spill_file_, std::ios::binary | std::ios::app);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      // The flush also reports a failed open or write, since either leaves the stream in a failed
      // state.
      if (!out.flush()) throw std::runtime_error("cannot write the summary's rows to " + spill_file_);
      block.clear();  // its storage kept for the next
    }
    block += record;
    return;
  }
  // A record is kept whole within one block; one longer than 1 MiB gets a block of its own size.
  if (blocks_.empty() || blocks_.back().size() + record.size() > BLOCK) {
    blocks_.emplace_back().reserve(std::max(BLOCK, record.size()));
  }
  std::string& block = blocks_.back();
  // The offset is the block's size before the append, so this must come ahead of the line that
  // adds the record.
  records_.push_back(Record{static_cast<std::uint32_t>(blocks_.size() - 1), static_cast<std::uint32_t>(block.size()),
                            static_cast<std::uint32_t>(record.size())});
  block += record;
}

// Starts afresh: rows held so far are dropped and an earlier spill file is removed. The name is
// stored after the file has opened, so a failure leaves the object empty and in its in-memory way
// of working.
void SummaryRows::spill_to(std::string file) {
  clear();
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write the summary's rows to " + file);
  spill_file_ = std::move(file);
}

// Hands out the records in the order they were added: the spilled part first, then what is still
// in the buffer, or simply the blocks when there is no file. Pieces read from the file are cut by
// size, so `put` must not expect one to end where a record ends.
void SummaryRows::for_each_block(const std::function<void(std::string_view)>& put) const {
  if (!spill_file_.empty()) {
    std::ifstream in(spill_file_, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the summary's rows back from " + spill_file_);
    std::string block(std::size_t{1} << 20, '\0');
    while (in) {
      in.read(block.data(), static_cast<std::streamsize>(block.size()));
      if (in.bad()) throw std::runtime_error("cannot read the summary's rows back from " + spill_file_);
      // The last read usually comes up short and marks the stream as failed, yet its bytes are
      // there; passing on gcount() bytes before the loop tests the stream again keeps the file's
      // tail.
      if (in.gcount() > 0) put(std::string_view(block.data(), static_cast<std::size_t>(in.gcount())));
    }
  }
  for (const std::string& block : blocks_) put(block);
}

// Also ends spilling: with the file name gone, later records are kept in memory until spill_to is
// called again. A file that cannot be removed is no error.
void SummaryRows::clear() {
  blocks_.clear();
  records_.clear();
  count_ = 0;
  if (!spill_file_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(spill_file_, ignored);
    spill_file_.clear();
  }
}

// Undoes the CSV quoting of one record. Inside quotes, commas and line breaks are text and a
// doubled quote stands for one, so a,"b ""c"", d" gives the two cells a and b "c", d. An empty
// record gives one empty cell.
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
      // Reading stops at a line ending that closes the record; a carriage return elsewhere is kept
      // as text.
      cells.emplace_back();
    } else if (c == '\r' && record.substr(i) == "\r\n") {
      break;
    } else {
      cells.back() += c;
    }
  }
  return cells;
}

// The last two characters of the line are cut off as its line ending, so lines must be passed with
// theirs. j counts from 0, the message from 1.
ResultRow row_of(const std::vector<std::string_view>& lines, std::size_t j) {
  std::optional<ResultRow> row = parse_result_line(lines[j].substr(0, lines[j].size() - 2));
  if (!row) throw std::runtime_error("result line " + std::to_string(j + 1) + " of zuk cannot be read");
  return std::move(*row);
}


// The order is common cells, moments, further measures, negative share, note. measure_frames and
// measure_windows append their cells in this same order, so a column added here needs its cell at
// the same place there, also in the rows where nothing was loud.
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
  switch (plan.measure) {
    case Measure::FRAMES: measured = measure_statistics_columns(plan.measures); break;
    case Measure::POINTS: measured = measure_point_columns(plan.measures, plan.at_texts); break;
    case Measure::AVERAGE: measured = measure_average_columns(plan.measures); break;
  }
  names.insert(names.end(), measured.begin(), measured.end());
  // Adds three columns for frames, one per point for points, and one for an average.
  if (plan.negative_share) {
    switch (plan.measure) {
      case Measure::FRAMES:
        for (const char* stat : {"_mean", "_sd", "_median"}) names.push_back(std::string(NEGATIVE_SHARE) + stat);
        break;
      case Measure::POINTS:
        for (std::string& name : point_columns_of(NEGATIVE_SHARE, plan.at_texts)) names.push_back(std::move(name));
        break;
      case Measure::AVERAGE: names.push_back(NEGATIVE_SHARE); break;
    }
  }
  names.push_back("note");
  return names;
}

std::string no_match_warning(const std::optional<std::string>& match_shown, const SegmentList& list) {
  std::string text = "no segment of " + list.source;
  text += match_shown ? " matches " + *match_shown : " has a label";
  text += "; labels present:";
  if (list.labels_present.empty()) text += " none";
  // A few of them, each cut short: a source may hold a million labels, or
  // one of a megabyte.
  constexpr std::size_t SHOWN = 20, SHOWN_BYTES = 60;
  for (std::size_t i = 0; i < list.labels_present.size() && i < SHOWN; ++i) {
    const std::string& l = list.labels_present[i];
    // A cut that falls on a UTF-8 continuation byte moves back to the character's first byte. If a
    // three-byte character takes bytes 59 to 61, the cut goes from 60 to 59 and the character is
    // left out whole.
    std::size_t cut = std::min(l.size(), SHOWN_BYTES);
    while (cut < l.size() && (static_cast<unsigned char>(l[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    text += " \"" + l.substr(0, cut) + (cut < l.size() ? "...\"" : "\"");
  }
  if (list.labels_present.size() > SHOWN) {
    text += " and " + std::to_string(list.labels_present.size() - SHOWN) + " more";
  }
  return text;
}

// Gives one Placed for each segment, in the list's order, including those outside the recording,
// so an index means the same segment in both. Each points into `list`, which must outlive the
// result.
std::vector<Placed> place_segments(const SegmentList& list, const SegmentPlan& plan, const RecordingSettings& r,
                                   std::int64_t samples, std::vector<std::string>& messages) {
  const Settings& s = r.zuk;
  const double first_s = s.start_ms / 1000;
  // The end of the recording: with a start of 0 ms, 480000 samples of 0.0625 ms end at 30 s.
  const double last_s = to_double((ext(s.start_ms) + ext(samples) * s.sample_ms) / 1000);
  std::vector<Placed> placed;
  placed.reserve(list.segments.size());
  for (const Segment& seg : list.segments) {
    Placed p;
    p.segment = &seg;
    // For points the whole segment stands, since their proportions are applied to it later, in
    // measure_windows.
    const bool portion = plan.measure != Measure::POINTS;
    p.from_s = portion ? time_at(seg, plan.portion_from) : seg.start_s;
    p.to_s = portion ? time_at(seg, plan.portion_to) : seg.end_s;
    const std::string name = "segment " + std::to_string(seg.index) + " \"" + seg.label + "\"";
    // A segment that merely touches an end of the recording counts as outside.
    if (seg.end_s <= first_s || seg.start_s >= last_s) {
      p.outside = true;
      p.note = "outside the recording (" + seconds_cell(first_s) + " to " + seconds_cell(last_s) + " s)";
      messages.push_back(seg.origin() + ": " + name + " lies " + p.note + "; nothing measured");
    } else if (seg.start_s < first_s || seg.end_s > last_s) {
      // In a recording of 10 s, a segment from 9 s to 11 s with the portion 0.25 to 0.75 asks for
      // 9.5 to 10.5 s and gets 9.5 to 10 s.
      p.from_s = std::max(p.from_s, first_s);
      p.to_s = std::min(p.to_s, last_s);
      // The part measured, of the part asked for (the portion, or the whole
      // segment for points), so that a row says how much of it counts.
      const double asked_from = portion ? time_at(seg, plan.portion_from) : seg.start_s;
      const double asked_to = portion ? time_at(seg, plan.portion_to) : seg.end_s;
      const std::string asked = number_cell(asked_from, 3) + "\u2013" + number_cell(asked_to, 3) + " s";
      const std::string recording = "(" + seconds_cell(first_s) + " to " + seconds_cell(last_s) + " s)";
      // With the portion 0.75 to 1 of that same segment, the start of 10.5 s lies past the clipped
      // end of 10 s, so nothing is left to measure.
      if (p.from_s >= p.to_s) {
        // The segment reaches into the recording, its portion does not.
        p.outside = true;
        p.note = "its portion " + asked + " lies outside the recording " + recording;
        messages.push_back(seg.origin() + ": " + name + " runs past the recording; " + p.note + "; nothing measured");
      } else {
        p.note = "clipped to the recording " + recording + ": measured " + number_cell(p.from_s, 3) + "\u2013" +
                 number_cell(p.to_s, 3) + " s of " + asked;
        messages.push_back(seg.origin() + ": " + name + " runs past the recording; " + p.note);
      }
    }
    placed.push_back(std::move(p));
  }
  return placed;
}

namespace {

// Windows measured at once: enough that a run's set-up is a small part of
// it, few enough that the excerpts stay a few MB whatever the segments.
constexpr std::size_t BATCH_WINDOWS = 1024;

// The windows of `count` segments measured in batches of whole segments:
// `windows(i, firsts)` appends the first samples of segment i's windows
// (those with a place) to `firsts`, each segment asked once, in order;
// `emit(i, rows, first)` gets the rows of segment i's windows, in order,
// the one of its first window at rows[first] (rows hold the current batch
// only). With `averages`, zuk is told the batch's segments first
// (SegmentWindows::expect_averages).
template <class Windows, class Emit>
void in_batches(std::size_t count, Windows&& windows, SegmentWindows& zuk, bool averages, Emit&& emit) {
  std::size_t begin = 0;
  while (begin < count) {
    std::vector<std::int64_t> firsts;
    std::vector<std::size_t> sizes;
    std::size_t end = begin;
    // A batch takes at least one segment, so the loop moves on even where segments have no
    // windows. Segments are not split: with 600, 600 and 50 windows, the first batch holds 1200
    // and the second 50.
    do {
      const std::size_t before = firsts.size();
      windows(end, firsts);
      sizes.push_back(firsts.size() - before);
      ++end;
    } while (end < count && firsts.size() < BATCH_WINDOWS);
    if (averages) zuk.expect_averages(sizes);
    // Declared beside the rows so that it lives through every emit of the batch.
    std::string text;
    const std::vector<ResultRow> rows = zuk.rows(firsts, text);
    std::size_t next = 0;
    for (std::size_t i = begin; i < end; ++i) {
      emit(i, rows, next);
      // Segments without windows do not move the offset: sizes 3, 0 and 2 give the first rows 0, 3
      // and 3.
      next += sizes[i - begin];
    }
    begin = end;
  }
}

}  // namespace

void measure_frames(const SegmentMeasuring& c, const std::vector<Placed>& placed, SegmentWindows& zuk) {
  // Each segment's frames are found as its batch is gathered and dropped
  // once its row is made: a recording's segments never hold all of theirs.
  std::vector<TimeSpan> spans;
  spans.reserve(placed.size());
  // Segments outside the recording get a span too, so that i in walk.take(i) is the index in
  // `placed`.
  for (const Placed& p : placed) spans.push_back(TimeSpan{p.from_s, p.to_s});
  SpanFrames walk(*c.settings, c.samples, spans);
  // A queue between the two callbacks: gathering adds at the back and emitting takes from the
  // front. This fits because in_batches gathers a batch in order and then emits it in the same
  // order.
  std::deque<std::vector<FramePlace>> held;  // of the segments gathered and not yet emitted
  const auto windows = [&](std::size_t i, std::vector<std::int64_t>& firsts) {
    // A segment outside still adds an empty list; without it the queue would hand later segments
    // the wrong frames.
    held.push_back(placed[i].outside ? std::vector<FramePlace>() : walk.take(i));
    for (const FramePlace& f : held.back()) firsts.push_back(f.first_sample);
  };
  keep_plot_settings(c, "frames");
  in_batches(placed.size(), windows, zuk, false, [&](std::size_t i, const std::vector<ResultRow>& rows, std::size_t first) {
    const std::vector<FramePlace> frames = std::move(held.front());
    held.pop_front();
    const Placed& p = placed[i];
    PlotToken token(c);
    // These vectors get their full size at once and must not grow afterwards, since pointers to
    // their elements go into put_frame and the statistics below.
    std::vector<ResultRow> shown(frames.size());
    std::vector<std::string> times(frames.size());
    std::vector<std::vector<std::string>> measures(frames.size());
    std::vector<std::vector<std::string>> shares(frames.size());
    for (std::size_t k = 0; k < frames.size(); ++k) {
      const FramePlace& place = frames[k];
      // The row's index within the batch, by which `zuk` is asked for everything else about this
      // window; k counts within the segment.
      const std::size_t source = first + k;
      // The frame's line as the whole recording's run writes it: with its
      // time on the step grid.
      times[k] = format_real(place.nominal_ms, 0, 0);
      shown[k] = rows[source];
      shown[k].time_ms = times[k];
      measures[k] = zuk.measure_cells(source);
      shares[k] = {zuk.negative_share_cell(source)};
      token.add(shown[k], place.centre_ms, zuk.power(source));
      const std::string line = zuk.line(source, place.nominal_ms);
      const std::string position = std::to_string(k + 1);
      // Called for quiet frames as well as loud ones. The frame points at locals of this callback,
      // which are gone once the segment's row is made.
      c.put_frame(SegmentFrame{p.segment, position, place.first_sample, place.centre_ms, place.nominal_ms, &shown[k],
                               line, source, &measures[k], zuk.cal_negative(source), shares[k][0]});
    }
    std::vector<const ResultRow*> mine;
    for (const ResultRow& r : shown) mine.push_back(&r);
    // The statistics of the further measures and shares take their lists as given, so the quiet
    // frames are sorted out here.
    std::vector<const std::vector<std::string>*> loud_measures, loud_shares;
    for (std::size_t k = 0; k < shown.size(); ++k) {
      if (shown[k].level_db) {
        loud_measures.push_back(&measures[k]);
        loud_shares.push_back(&shares[k]);
      }
    }
    const int loud = static_cast<int>(std::count_if(
        mine.begin(), mine.end(), [](const ResultRow* r) { return r->level_db.has_value(); }));
    std::string note = p.note;
    if (!p.outside && mine.empty()) note = joined_note(note, "no frame's window lies wholly inside");
    else if (!p.outside && loud == 0) note = joined_note(note, "no loud frame");
    std::vector<std::string> cells = frame_statistics_cells(mine);
    const std::vector<std::string> extra =
        measure_statistics_cells(loud_measures, measure::measure_columns(c.settings->measures.selection).size());
    cells.insert(cells.end(), extra.begin(), extra.end());
    if (c.plan->negative_share) {
      const std::vector<std::string> share = measure_statistics_cells(loud_shares, 1);
      cells.insert(cells.end(), share.begin(), share.end());
    }
    add_row(*c.report, common_cells(c.recording, p, Measure::FRAMES, loud), cells, note);
    // With mean, sd and median for each value, cells 0 to 2 belong to the level, 3 is the mean of
    // khz_centroid and 6 the mean of khz_sd.
    token.keep(c, p, cell_number(cells[3]), cell_number(cells[6]));
  });
}

// Serves both points and averages. The first pass fixes the windows and notes of all segments; the
// second measures them in batches and makes the rows.
void measure_windows(const SegmentMeasuring& c, const std::vector<Placed>& placed, SegmentWindows& zuk) {
  const SegmentPlan& plan = *c.plan;
  const RecordingSettings& s = *c.settings;
  const bool points = plan.measure == Measure::POINTS;
  const std::vector<measure::MeasureColumn> measure_columns = measure::measure_columns(s.measures.selection);
  const std::size_t measure_count = measure_columns.size();
  // As 0 marks a place without a window, a real window's first sample must never be 0.
  std::vector<std::vector<std::int64_t>> wanted(placed.size());  // per segment; 0: none there
  std::vector<std::string> notes(placed.size());
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const Placed& p = placed[i];
    notes[i] = p.note;
    if (p.outside) {
      // One 0 per point keeps the row as wide as the columns although nothing is measured.
      if (points) wanted[i].assign(plan.at.size(), 0);
      continue;
    }
    if (points) {
      std::string missing;
      for (std::size_t k = 0; k < plan.at.size(); ++k) {
        // Taken from the annotated segment and not from the clipped span, so a point keeps its
        // place when the segment runs past the recording.
        const double t = time_at(*p.segment, plan.at[k]);
        const std::int64_t f = first_sample_centred_at(s, t);
        const bool fits = frame_fits_recording(s, f, c.samples);
        // A point that does not fit keeps its slot, as its cells belong to fixed columns. For an
        // average, below, such windows are simply left out.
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
        notes[i] = joined_note(notes[i], std::to_string(got) + " of " + std::to_string(plan.windows) +
                                             " windows: the rest lie beyond the recording");
      }
    }
  }

  // The point nearest the middle stands for the segment in the summary figure.
  std::size_t mid = 0;
  for (std::size_t k = 1; k < plan.at.size(); ++k) {
    // The strict comparison lets the earlier point win a tie: of 0.25 and 0.75, the first is
    // taken.
    if (std::abs(plan.at[k] - 0.5) < std::abs(plan.at[mid] - 0.5)) mid = k;
  }
  keep_plot_settings(c, points ? "points at " + (plan.at_texts.empty() ? std::string() : plan.at_texts[mid])
                               : "average of " + std::to_string(plan.windows) + " windows");
  const auto windows = [&](std::size_t i, std::vector<std::int64_t>& firsts) {
    for (const std::int64_t f : wanted[i]) {
      // Places without a window are not sent to be measured, so the emitting loop must not advance
      // `next` for them either.
      if (f != 0) firsts.push_back(f);
    }
  };
  in_batches(placed.size(), windows, zuk, !points, [&](std::size_t i, const std::vector<ResultRow>& rows, std::size_t next) {
    const Placed& p = placed[i];
    PlotToken token(c);
    std::vector<const ResultRow*> mine;
    std::vector<ResultRow> shown(wanted[i].size());
    std::vector<std::string> times(wanted[i].size());
    // A point without a window keeps these empty texts, one per measure, which fill its columns.
    std::vector<std::vector<std::string>> measures(wanted[i].size(), std::vector<std::string>(measure_count));
    std::vector<std::string> shares(wanted[i].size());
    int loud = 0;
    for (std::size_t k = 0; k < wanted[i].size(); ++k) {
      const std::int64_t f = wanted[i][k];
      if (f == 0) {
        // The null holds the point's place among the rows, so the points after it stay under their
        // own columns.
        mine.push_back(nullptr);
        continue;
      }
      measures[k] = zuk.measure_cells(next);
      shares[k] = zuk.negative_share_cell(next);
      // Advanced after the cells above were read with the same index; moving it ahead of them
      // would pair the cells with the next window.
      const std::size_t source = next++;
      const ResultRow& row = rows[source];
      mine.push_back(&row);
      if (row.level_db) ++loud;
      const double centre = centre_ms(s, f);
      const std::string position = points ? plan.at_texts[k] : std::to_string(k + 1);
      // The time is the window's centre in whole ms, as zuk writes it.
      times[k] = format_real(centre, 0, 0);
      shown[k] = row;
      shown[k].time_ms = times[k];
      token.add(row, centre, zuk.power(source));
      const std::string line = zuk.line(source, centre);
      c.put_frame(SegmentFrame{p.segment, position, f, centre, centre, &shown[k], line, source, &measures[k],
                               zuk.cal_negative(source), shares[k]});
    }
    // An empty list already has its own note, that no window fits.
    if (!p.outside && loud == 0 && !mine.empty()) notes[i] = joined_note(notes[i], "no loud window");
    std::vector<std::string> cells;
    std::optional<double> centroid, sd;
    if (points) {
      cells = point_cells(mine);
      // Each point has nine cells in the order of VALUE_NAMES, so for mid = 1 the centroid is cell
      // 10 and the sd cell 11.
      centroid = cell_number(cells[mid * VALUE_NAMES.size() + 1]);
      sd = cell_number(cells[mid * VALUE_NAMES.size() + 2]);
      for (const std::vector<std::string>& m : measures) cells.insert(cells.end(), m.begin(), m.end());
      if (plan.negative_share) cells.insert(cells.end(), shares.begin(), shares.end());
    } else if (loud > 0) {
      const Average average = zuk.average(wanted[i]);
      // The same windows are counted twice, from their lines and in the averaging. Different
      // counts would put an n_frames beside an average made from other windows, so the run stops.
      if (average.loud_windows != loud) {
        throw std::runtime_error("zuk's calibration run found " + std::to_string(average.loud_windows) +
                                 " loud windows where its lines show " + std::to_string(loud));
      }
      cells = average_cells(average.moments);
      // Average cells have no level in front, so the centroid and sd are the first two.
      centroid = cell_number(cells[0]);
      sd = cell_number(cells[1]);
      if (measure_count > 0) {
        const std::vector<std::string> extra = measure::measure_cells(measure_columns, average.measures.data());
        cells.insert(cells.end(), extra.begin(), extra.end());
      }
      if (plan.negative_share) {
        // NaN means there was no calibration to take a share from; the cell is then left empty.
        cells.push_back(std::isnan(average.negative_share) ? std::string()
                                                           : negative_share_text(average.negative_share));
      }
    } else {
      // Reached for segments outside the recording too. The number of empty cells must match
      // summary_columns, or the note would slip into another column.
      cells.assign(average_columns().size() + measure_count + (plan.negative_share ? 1 : 0), "");
    }
    add_row(*c.report, common_cells(c.recording, p, plan.measure, loud), cells, notes[i]);
    token.keep(c, p, centroid, sd);
  });
}

}  // namespace zuk::zuk_run
