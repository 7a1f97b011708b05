// g++ 12 warns of an uninitialised std::function inside <regex> when the
// sanitizers instrument it (a known false positive of its own headers).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "measure/formats/segment_source.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "measure/formats/message_number.h"
#include "measure/formats/textgrid.h"

namespace zuk::zuk_run {
namespace {

std::optional<double> seconds_value(std::string text) {
  const auto not_blank = [](char c) { return c != ' ' && c != '\t'; };
  text.erase(text.begin(), std::find_if(text.begin(), text.end(), not_blank));
  text.erase(std::find_if(text.rbegin(), text.rend(), not_blank).base(), text.end());
  if (text.empty()) return std::nullopt;
  const char* first = text.data();
  const char* last = first + text.size();
  if (*first == '+') ++first;
  double value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

void add_label(std::vector<std::string>& labels, const std::string& label) {
  if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
}

bool label_matches(const SegmentFilter& filter, const std::string& label) {
  if (filter.regex) return std::regex_match(label, *filter.regex);
  return !label.empty();
}

std::string tier_list(const TextGrid& grid) {
  if (grid.tiers.empty()) return "it has no tiers";
  std::string text = "its tiers:";
  for (const TextGridTier& t : grid.tiers) {
    text += " \"" + t.name + "\" (" + (t.is_interval ? "interval" : "point") + ")";
  }
  return text;
}

// One CSV record (RFC 4180) from `in`; false at the end. `line` counts the
// file's lines, `first_line` gets the record's first one.
bool read_record(std::istream& in, std::vector<std::string>& cells, int& line, int& first_line) {
  cells.clear();
  if (in.peek() == std::char_traits<char>::eof()) return false;
  first_line = ++line;
  std::string cell;
  bool quoted = false;
  for (;;) {
    const int c = in.get();
    if (c == std::char_traits<char>::eof()) break;
    if (quoted) {
      if (c == '"') {
        if (in.peek() == '"') {
          cell += '"';
          in.get();
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') ++line;
        cell += static_cast<char>(c);
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      cells.push_back(std::move(cell));
      cell.clear();
    } else if (c == '\n') {
      break;
    } else if (c != '\r') {
      cell += static_cast<char>(c);
    }
  }
  cells.push_back(std::move(cell));
  return true;
}

}  // namespace

SegmentFilter make_filter(const std::optional<std::string>& tier, const std::optional<std::string>& match,
                          const std::string& match_name) {
  SegmentFilter f;
  f.tier = tier;
  f.match = match;
  if (match) {
    try {
      f.regex.emplace(*match, std::regex::ECMAScript);
    } catch (const std::regex_error& e) {
      throw SegmentError(match_name + ": the regex \"" + *match + "\" does not compile: " + e.what());
    }
  }
  return f;
}

SegmentList textgrid_segments(const std::string& path, const SegmentFilter& filter) {
  const TextGrid grid = read_textgrid(path);
  const TextGridTier* tier = nullptr;
  if (filter.tier) {
    for (const TextGridTier& t : grid.tiers) {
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
  int index = 0;
  for (const TextGridInterval& interval : tier->intervals) {
    ++index;
    add_label(list.labels_present, interval.text);
    if (!label_matches(filter, interval.text)) continue;
    const std::string origin = path + ":" + std::to_string(interval.line);
    if (!(interval.xmin < interval.xmax)) {
      throw SegmentError(origin + ": interval " + std::to_string(index) + " \"" + interval.text +
                         "\" starts at " + message_number(interval.xmin) +
                         " s, not before its end at " + message_number(interval.xmax) + " s");
    }
    list.segments.push_back(
        Segment{tier->name, index, interval.text, interval.xmin, interval.xmax, origin});
  }
  return list;
}

std::vector<CsvSegment> read_segment_csv(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SegmentError("cannot read the segments file " + path + ": " + std::strerror(errno));
  if (in.peek() == 0xEF) {  // a UTF-8 byte-order mark, as spreadsheets write it
    char bom[3];
    in.read(bom, 3);
    if (std::string_view(bom, 3) != "\xEF\xBB\xBF") in.seekg(0);
  }
  std::vector<CsvSegment> rows;
  std::vector<std::string> cells;
  int line = 0;
  int first_line = 0;
  bool first = true;
  int index = 0;
  while (read_record(in, cells, line, first_line)) {
    const std::string origin = path + ":" + std::to_string(first_line);
    if (cells.size() == 1 && cells[0].empty()) continue;  // a blank line
    if (first && cells.size() >= 2 && cells[1] == "start") {
      first = false;
      continue;
    }
    first = false;
    if (cells.size() != 4) {
      throw SegmentError(origin + ": " + std::to_string(cells.size()) +
                         " cells; a segment row is recording,start,end,label");
    }
    const std::optional<double> start = seconds_value(cells[1]);
    const std::optional<double> end = seconds_value(cells[2]);
    if (!start || !end) {
      throw SegmentError(origin + ": \"" + (start ? cells[2] : cells[1]) +
                         "\" is not a time in seconds");
    }
    if (!(*start < *end)) {
      throw SegmentError(origin + ": the segment starts at " + cells[1] +
                         " s, not before its end at " + cells[2] + " s");
    }
    rows.push_back(CsvSegment{cells[0], Segment{"", ++index, cells[3], *start, *end, origin}});
  }
  return rows;
}

namespace {

bool names_recording(const std::string& cell, const std::string& recording) {
  if (cell == recording) return true;
  const std::filesystem::path p(recording);
  return cell == p.filename().string() || cell == p.stem().string();
}

}  // namespace

void check_csv_recordings(const std::vector<CsvSegment>& rows,
                          const std::vector<std::string>& recordings) {
  for (const CsvSegment& row : rows) {
    if (row.recording.empty()) {
      if (recordings.size() == 1) continue;
      throw SegmentError(row.segment.origin +
                         ": the recording cell is empty, but several recordings are measured");
    }
    const bool known = std::any_of(recordings.begin(), recordings.end(), [&](const std::string& r) {
      return names_recording(row.recording, r);
    });
    if (!known) {
      throw SegmentError(row.segment.origin + ": the recording \"" + row.recording +
                         "\" is not among the recordings given");
    }
  }
}

SegmentList csv_segments_for(const std::vector<CsvSegment>& rows, const std::string& recording,
                             bool only_one, const SegmentFilter& filter, const std::string& path) {
  SegmentList list;
  list.source = path;
  for (const CsvSegment& row : rows) {
    const bool mine = row.recording.empty() ? only_one : names_recording(row.recording, recording);
    if (!mine) continue;
    add_label(list.labels_present, row.segment.label);
    if (filter.regex && !std::regex_match(row.segment.label, *filter.regex)) continue;
    list.segments.push_back(row.segment);
  }
  return list;
}

Segment parse_range(const std::string& text, int index) {
  const std::size_t colon = text.find(':');
  const std::string origin = "--range " + text;
  if (colon == std::string::npos) {
    throw SegmentError(origin + ": give START:END in seconds, like 0.25:0.4");
  }
  const std::optional<double> start = seconds_value(text.substr(0, colon));
  const std::optional<double> end = seconds_value(text.substr(colon + 1));
  if (!start || !end) throw SegmentError(origin + ": START and END must be numbers of seconds");
  if (!(*start < *end)) throw SegmentError(origin + ": START must come before END");
  return Segment{"", index, text, *start, *end, origin};
}

std::string textgrid_beside(const std::string& recording) {
  return std::filesystem::path(recording).replace_extension(".TextGrid").string();
}

}  // namespace zuk::zuk_run
