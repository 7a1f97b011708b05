/*
 * Builds lists of time segments from a TextGrid tier, a CSV file or a --range text. CSV rows go
 * through three steps: parse_segment_csv reads them all, check_csv_recordings makes sure each
 * names one recording, and csv_segments_for picks those of one recording that pass the filter.
 * Input that cannot be used ends in a SegmentError, and the CSV steps gather their bad rows first
 * so that one run reports them together. When a filter leaves nothing, the list carries the labels
 * that were present instead.
 */
#include "measure/formats/segment_source.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <unordered_set>

#include "measure/formats/decimal_text.h"
#include "measure/formats/input_file.h"
#include "measure/formats/label_pattern.h"
#include "measure/formats/message_number.h"
#include "measure/formats/textgrid.h"

namespace zuk::zuk_run {
namespace {

// Blanks and tabs around the number are allowed, so " 0.25 " reads as 0.25; what is left goes to
// decimal_value.
std::optional<double> seconds_value(std::string_view text) {
  const auto not_blank = [](char c) { return c != ' ' && c != '\t'; };
  const auto first = std::find_if(text.begin(), text.end(), not_blank);
  // base() of the reverse search points one past the last character that is not blank.
  const auto last = std::find_if(text.rbegin(), text.rend(), not_blank).base();
  // With nothing but blanks, first is the end and last the beginning.
  if (first >= last) return std::nullopt;
  return decimal_value(text.substr(static_cast<std::size_t>(first - text.begin()),
                                   static_cast<std::size_t>(last - first)));
}

// The distinct labels of a source in the order they first appear. The set
// beside the list finds a label seen before at once: a source may hold a
// million intervals.
class LabelCollector {
 public:
  // Only a reference is kept, so the list must outlive the collector.
  explicit LabelCollector(std::vector<std::string>& labels) : labels_(labels) {}
  void add(const std::string& label) {
    if (seen_.insert(label).second) labels_.push_back(label);
  }

 private:
  std::vector<std::string>& labels_;
  std::unordered_set<std::string> seen_;
};

// `where` names the segment ("a.TextGrid:17: interval 5") when the
// matcher gives up on its label.
template <typename Where>
bool label_matches(const SegmentFilter& filter, const std::string& label, const Where& where) {
  // Without a pattern every segment with a label is taken. With one, an empty label goes to the
  // matcher as well, so a pattern that matches nothing at all can select it.
  if (!filter.pattern) return !label.empty();
  std::string why;
  switch (filter.pattern->match(label, why)) {
    case LabelPattern::Outcome::MATCH: return true;
    case LabelPattern::Outcome::NO_MATCH: return false;
    // Giving up is neither yes nor no; counting it as no match would silently drop a segment.
    case LabelPattern::Outcome::GAVE_UP: break;
  }
  // filter.match can be read here because make_filter sets it whenever it sets the pattern.
  throw SegmentError(where() + ": --match " + *filter.match + " gives up on its label of " +
                     std::to_string(label.size()) + " bytes: " + why);
}

std::string tier_list(const TextGrid& grid) {
  if (grid.tiers.empty()) return "it has no tiers";
  std::string text = "its tiers:";
  for (const TextGridTier& t : grid.tiers) {
    text += " \"" + t.name + "\" (" + (t.is_interval ? "interval" : "point") + ")";
  }
  return text;
}

// One CSV record (RFC 4180) of `text` from `pos`; false at the end.
// `line` counts the file's lines, `first_line` gets the record's first one.
// A quote left open to the end of the file is a SegmentError.
bool read_record(std::string_view text, std::size_t& pos, std::vector<std::string>& cells, int& line,
                 int& first_line, const std::string& path) {
  cells.clear();
  if (pos == text.size()) return false;
  // Lines count from 1. Line feeds inside quotes add to the same counter, so the record after a
  // three-line cell still gets its true line.
  first_line = ++line;
  std::string cell;
  bool quoted = false;
  int opened = 0;
  while (pos < text.size()) {
    const char c = text[pos++];
    if (quoted) {
      if (c == '"') {
        // Two quotes in a row stand for one inside the cell; a single one closes the quoted part.
        if (pos < text.size() && text[pos] == '"') {
          cell += '"';
          ++pos;
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') ++line;
        cell += c;
      }
      continue;
    }
    if (c == '"') {
      // A quote opens a quoted part anywhere in a cell, not only at its start. The line is
      // remembered because the error for a quote left open can arise far below it.
      quoted = true;
      opened = line;
    } else if (c == ',') {
      cells.push_back(std::move(cell));
      cell.clear();
    } else if (c == '\n') {
      break;
    } else if (c != '\r') {
      // A CR outside quotes is dropped, so CR LF and LF end a record alike.
      cell += c;
    }
  }
  if (quoted) {
    throw SegmentError(path + ":" + std::to_string(opened) +
                       ": a quoted cell opens here and never closes (a quote inside a cell is written "
                       "twice: \"\")");
  }
  // The last cell has no comma after it. A blank line thus gives one empty cell, by which
  // parse_segment_csv knows it.
  cells.push_back(std::move(cell));
  return true;
}

// A cell as a message quotes it: on one line, since the problems are
// listed one a line, and cut short.
std::string shown(std::string_view cell) {
  constexpr std::size_t SHOWN_BYTES = 60;
  // The cut moves back off UTF-8 continuation bytes, so no character is split: if a two-byte
  // character starts at byte 59, the cut falls at 59 and not at 60.
  std::size_t cut = std::min(cell.size(), SHOWN_BYTES);
  while (cut < cell.size() && (static_cast<unsigned char>(cell[cut]) & 0xC0) == 0x80) --cut;
  std::string text;
  for (const char c : cell.substr(0, cut)) {
    if (c == '\n') text += "\\n";
    else if (c == '\r') text += "\\r";
    else text += c;
  }
  return cut < cell.size() ? text + "..." : text;
}

// At most this many bad rows are listed, then how many more there are.
constexpr std::size_t LISTED_PROBLEMS = 20;

// The problems found, one a line; SegmentError when there are any.
void throw_problems(const std::vector<std::string>& problems, std::size_t count, const std::string& path) {
  // `count` may exceed the list: with 25 bad rows, 20 are listed and the last line says 5 more.
  if (count == 0) return;
  std::string text;
  for (const std::string& p : problems) text += (text.empty() ? "" : "\n") + p;
  if (count > problems.size()) {
    text += "\n" + path + ": " + std::to_string(count - problems.size()) + " more bad rows";
  }
  throw SegmentError(text);
}

}  // namespace

const std::string& Segment::tier_name() const {
  // CSV and --range segments have no tier; a static string gives them something lasting to refer
  // to.
  static const std::string none;
  return tier ? *tier : none;
}

std::string Segment::origin() const {
  if (!source) return "";
  return line > 0 ? *source + ":" + std::to_string(line) : *source;
}

SegmentFilter make_filter(const std::optional<std::string>& tier, const std::optional<std::string>& match,
                          const std::string& match_name) {
  SegmentFilter f;
  f.tier = tier;
  f.match = match;
  if (match) {
    try {
      // Compiled once and held by shared_ptr, so copies of the filter use the same pattern.
      f.pattern = std::make_shared<const LabelPattern>(*match);
    } catch (const LabelPatternError& e) {
      // A bad pattern becomes a SegmentError that starts with the name the caller gave for the
      // option.
      throw SegmentError(match_name + ": " + e.what());
    }
  }
  return f;
}

SegmentList textgrid_segments(const std::string& path, const SegmentFilter& filter) {
  const TextGrid grid = read_textgrid(path);
  const TextGridTier* tier = nullptr;
  if (filter.tier) {
    for (const TextGridTier& t : grid.tiers) {
      // The first tier of that name decides. If it is a point tier the call fails, even if an
      // interval tier of the same name follows.
      if (t.name == *filter.tier) {
        tier = &t;
        break;
      }
    }
    if (tier == nullptr) {
      throw SegmentError(path + ": no tier \"" + *filter.tier + "\"; " + tier_list(grid));
    }
    if (!tier->is_interval) {
      throw SegmentError(path + ":" + std::to_string(tier->line) + ": tier \"" + tier->name +
                         "\" is a point tier (TextTier); segments need an interval tier; " +
                         tier_list(grid));
    }
  } else {
    // With no tier asked for, the first interval tier is taken and point tiers before it are
    // passed over.
    for (const TextGridTier& t : grid.tiers) {
      if (t.is_interval) {
        tier = &t;
        break;
      }
    }
    if (tier == nullptr) throw SegmentError(path + ": no interval tier; " + tier_list(grid));
  }

  SegmentList list;
  list.source = "tier \"" + tier->name + "\" of " + path;
  const SharedText tier_name = shared_text(tier->name), file = shared_text(path);
  // The intervals taken first, so that the segments get their room at once.
  std::vector<std::uint32_t> taken;
  for (std::size_t i = 0; i < tier->intervals.size(); ++i) {
    const TextGridInterval& interval = tier->intervals[i];
    if (label_matches(filter, interval.text, [&] {
          return path + ":" + std::to_string(interval.line) + ": interval " + std::to_string(i + 1);
        })) {
      // Positions are kept instead of copies, so the text of intervals not chosen is never copied.
      taken.push_back(static_cast<std::uint32_t>(i));
    }
  }
  list.segments.reserve(taken.size());
  for (const std::uint32_t i : taken) {
    const TextGridInterval& interval = tier->intervals[i];
    // The number counts all intervals of the tier, from 1: if only the second and fifth are taken,
    // they keep 2 and 5.
    const int index = static_cast<int>(i) + 1;
    const auto origin = [&] { return path + ":" + std::to_string(interval.line); };
    // Written as a negation so that equal times and NaN fail too. Only chosen intervals are
    // tested, so a bad one that the filter leaves out stops nothing.
    if (!(interval.xmin < interval.xmax)) {
      throw SegmentError(origin() + ": interval " + std::to_string(index) + " \"" + interval.text +
                         "\" starts at " + message_number(interval.xmin) +
                         " s, not before its end at " + message_number(interval.xmax) + " s");
    }
    list.segments.push_back(
        Segment{tier_name, file, interval.line, index, interval.text, interval.xmin, interval.xmax});
  }
  if (list.segments.empty()) {
    // Labels are collected only when nothing was taken, which spares the usual run a second pass
    // and the set.
    LabelCollector labels(list.labels_present);
    for (const TextGridInterval& interval : tier->intervals) labels.add(interval.text);
  }
  return list;
}

std::vector<CsvSegment> parse_segment_csv(std::string_view bytes, const std::string& path) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);  // as spreadsheets write it
  // Checked before any record is read, since the parser works on single bytes and UTF-16 would
  // give nonsense cells.
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    throw SegmentError(path + ":1: UTF-16; save the segments file as UTF-8 (CSV UTF-8)");
  }
  if (const char* order = utf16_without_mark(bytes)) {
    throw SegmentError(path + ":1: UTF-16 (" + std::string(order) +
                       ") without a byte-order mark; save the segments file as UTF-8 (CSV UTF-8)");
  }
  std::vector<CsvSegment> rows;
  std::vector<std::string> cells;
  std::vector<std::string> problems;
  std::size_t problem_count = 0;
  // After 20 problems only the count goes on, so a file with a million bad rows needs little
  // memory for its message.
  const auto problem = [&](const std::string& text) {
    if (problems.size() < LISTED_PROBLEMS) problems.push_back(text);
    ++problem_count;
  };
  const SharedText file = shared_text(path);
  std::size_t pos = 0;
  int line = 0;
  int first_line = 0;
  bool first = true;
  int index = 0;
  try {
    while (read_record(bytes, pos, cells, line, first_line, path)) {
      const std::string origin = path + ":" + std::to_string(first_line);
      if (cells.size() == 1 && cells[0].empty()) continue;  // a blank line
      // Only the first record that is not blank can be a header, known by a second cell of exactly
      // "start". In a file without one, that record is read as a segment.
      if (first && cells.size() >= 2 && cells[1] == "start") {
        first = false;
        continue;
      }
      first = false;
      ++index;
      if (cells.size() != 4) {
        problem(origin + ": " + std::to_string(cells.size()) +
                " cells; a segment row is recording,start,end,label");
        // Going on to the next record lets one run report every bad row, up to the limit.
        continue;
      }
      const std::optional<double> start = seconds_value(cells[1]);
      const std::optional<double> end = seconds_value(cells[2]);
      if (!start || !end) {
        // When both times are bad the start is the one quoted; the end is quoted only if the start
        // was read.
        problem(origin + ": \"" + shown(start ? cells[2] : cells[1]) + "\" is not a time in seconds");
        continue;
      }
      if (!(*start < *end)) {
        problem(origin + ": the segment starts at " + shown(cells[1]) + " s, not before its end at " +
                shown(cells[2]) + " s");
        continue;
      }
      // The cells can be moved out because read_record clears the vector before filling it again.
      // The tier is null, as a CSV row has none.
      rows.push_back(CsvSegment{std::move(cells[0]), Segment{nullptr, file, first_line, index, std::move(cells[3]), *start, *end}});
    }
  } catch (const SegmentError& e) {
    // Listing it with the others keeps the bad rows found before it in the same message.
    problem(e.what());  // an open quote: nothing after it is a row
  }
  // One bad row refuses the whole file, so the rows returned are complete.
  throw_problems(problems, problem_count, path);
  return rows;
}

std::vector<CsvSegment> read_segment_csv(const std::string& path) {
  try {
    return parse_segment_csv(read_input_file(path, "the segments file"), path);
  } catch (const InputFileError& e) {
    // Passed on as a SegmentError, so callers handle an unreadable file like a bad one.
    throw SegmentError(e.what());
  }
}

namespace {

// For the recording "x/a.wav" the cells "x/a.wav", "a.wav" and "a" all match. The comparison is of
// text only, so "./x/a.wav" does not.
bool names_recording(const std::string& cell, const std::string& recording) {
  if (cell == recording) return true;
  const std::filesystem::path p(recording);
  return cell == p.filename().string() || cell == p.stem().string();
}

}  // namespace

// Has to run before csv_segments_for, which would silently leave out a row that names no recording
// and give a row that fits two to both.
void check_csv_recordings(const std::vector<CsvSegment>& rows,
                          const std::vector<std::string>& recordings, const std::string& path) {
  std::vector<std::string> problems;
  std::size_t problem_count = 0;
  const auto problem = [&](const std::string& text) {
    if (problems.size() < LISTED_PROBLEMS) problems.push_back(text);
    ++problem_count;
  };
  for (const CsvSegment& row : rows) {
    if (row.recording.empty()) {
      // An empty cell is clear only when there is exactly one recording for it to mean.
      if (recordings.size() != 1) {
        problem(row.segment.origin() + ": the recording cell is empty, but several recordings are measured");
      }
      continue;
    }
    std::vector<const std::string*> named;
    for (const std::string& r : recordings) {
      // A recording given twice by the same path counts once, so it does not make the cell
      // ambiguous.
      if (names_recording(row.recording, r) &&
          std::none_of(named.begin(), named.end(), [&](const std::string* n) { return *n == r; })) {
        named.push_back(&r);
      }
    }
    if (named.empty()) {
      problem(row.segment.origin() + ": the recording \"" + shown(row.recording) +
              "\" is not among the recordings given");
    } else if (named.size() > 1) {
      std::string which;
      for (std::size_t i = 0; i < named.size(); ++i) {
        // Three names are joined as "a, b and c", two as "a and b".
        which += (i == 0 ? "" : i + 1 == named.size() ? " and " : ", ") + *named[i];
      }
      problem(row.segment.origin() + ": the recording \"" + shown(row.recording) + "\" names " +
              (named.size() == 2 ? "both " : "each of ") + which + "; write more of its path");
    }
  }
  throw_problems(problems, problem_count, path);
}

SegmentList csv_segments_for(const std::vector<CsvSegment>& rows, const std::string& recording,
                             bool only_one, const SegmentFilter& filter, const std::string& path) {
  SegmentList list;
  list.source = path;
  const auto mine = [&](const CsvSegment& row) {
    // An empty cell belongs to this recording only if the caller says it is the only one, in step
    // with check_csv_recordings.
    return row.recording.empty() ? only_one : names_recording(row.recording, recording);
  };
  for (const CsvSegment& row : rows) {
    if (!mine(row)) continue;
    if (!label_matches(filter, row.segment.label, [&] { return row.segment.origin(); })) continue;
    list.segments.push_back(row.segment);
  }
  if (list.segments.empty()) {
    LabelCollector labels(list.labels_present);
    for (const CsvSegment& row : rows) {
      // Only this recording's rows count, so labels used for other recordings are not offered as
      // present.
      if (mine(row)) labels.add(row.segment.label);
    }
  }
  list.segments.shrink_to_fit();
  return list;
}

Segment parse_range(const std::string& text, int index) {
  // The first colon divides the two times, so in "0.25:0.4" START is 0.25 and END is 0.4.
  const std::size_t colon = text.find(':');
  const std::string origin = "--range " + text;
  if (colon == std::string::npos) {
    throw SegmentError(origin + ": give START:END in seconds, like 0.25:0.4");
  }
  const std::optional<double> start = seconds_value(text.substr(0, colon));
  const std::optional<double> end = seconds_value(text.substr(colon + 1));
  if (!start || !end) throw SegmentError(origin + ": START and END must be numbers of seconds");
  if (!(*start < *end)) throw SegmentError(origin + ": START must come before END");
  return Segment{nullptr, shared_text(origin), 0, index, text, *start, *end};
}

std::string textgrid_beside(const std::string& recording) {
  // Only the last extension is replaced, so "x/a.b.wav" gives "x/a.b.TextGrid"; a name without one
  // gets it appended. Whether the file exists is not looked at.
  return std::filesystem::path(recording).replace_extension(".TextGrid").string();
}

}  // namespace zuk::zuk_run
