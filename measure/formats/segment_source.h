// Where the segments to measure come from: a TextGrid tier, a CSV file of
// segments (recording,start,end,label in seconds, for annotations made with
// other tools) or time ranges given on the command line.
//
// Segment times are seconds on the recording's clock: its first sample
// stands at --start (0 unless given). Every fault names its file and line.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zuk::zuk_run {

class SegmentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A text many segments share (their file's name, their tier's), held once.
using SharedText = std::shared_ptr<const std::string>;

inline SharedText shared_text(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

// A segment holds what it needs: a source of a million intervals holds a
// million of them.
struct Segment {
  SharedText tier;    // the TextGrid tier's name; null for --segments and --range
  SharedText source;  // the file, or "--range 0.2:0.5", for messages
  int line = 0;       // where in the file it stands; 0: the source alone names it
  int index = 0;      // the interval's number in its tier, the CSV row's, or the --range's
  std::string label;
  double start_s = 0;
  double end_s = 0;

  const std::string& tier_name() const;  // empty when none
  std::string origin() const;            // "FILE:LINE" or "--range 0.2:0.5"
};

class LabelPattern;

// Which segments of a source are measured.
struct SegmentFilter {
  std::optional<std::string> tier;    // none: the first interval tier
  std::optional<std::string> match;   // a PCRE2 pattern, matched against the whole label (label_pattern.h)
  std::shared_ptr<const LabelPattern> pattern;  // compiled from match
};

// Compiles --match; a pattern that does not compile is a SegmentError with
// PCRE2's message and offset, which names the pattern by `match_name` (the
// Python module's "match"). A label on which the matcher gives up (see
// label_pattern.h) is a SegmentError naming its segment when the segments
// are taken.
SegmentFilter make_filter(const std::optional<std::string>& tier, const std::optional<std::string>& match,
                          const std::string& match_name = "--match");

// The segments of one recording and what was passed over, for the warning
// when nothing matches.
struct SegmentList {
  std::vector<Segment> segments;
  // The distinct labels of the source, in order; only when no segment was
  // taken, as the warning alone needs them.
  std::vector<std::string> labels_present;
  std::string source;                       // "tier "phones" of a.TextGrid", for messages
};

// The intervals of the chosen tier whose label matches (default: every
// non-empty label). A missing tier lists the tiers present; a point tier is
// refused by name; an interval whose start is not before its end is refused.
SegmentList textgrid_segments(const std::string& path, const SegmentFilter& filter);

// One data row of a --segments file.
struct CsvSegment {
  std::string recording;  // as written; may be empty
  Segment segment;
};

// Reads a --segments file: rows recording,start,end,label (RFC 4180
// quoting; an optional header row whose second cell is "start"; UTF-8,
// with or without a byte-order mark). Refuses rows with too few cells,
// times that are not numbers, start >= end: one SegmentError naming every
// bad row, one a line (the first 20, then how many more); a quote left
// open, UTF-16, and a file that read_input_file (input_file.h) refuses.
std::vector<CsvSegment> read_segment_csv(const std::string& path);

// The same from the file's bytes; `path` names it in messages.
std::vector<CsvSegment> parse_segment_csv(std::string_view bytes, const std::string& path);

// The rows of a --segments file that belong to `recording` (the path as
// given, its file name, or its file name without extension; an empty
// recording cell when `only_one` recording is measured), filtered as a
// TextGrid's intervals are: by --match, or else every non-empty label.
SegmentList csv_segments_for(const std::vector<CsvSegment>& rows, const std::string& recording,
                             bool only_one, const SegmentFilter& filter, const std::string& path);

// Checks every row names exactly one of `recordings` (or is empty with a
// single recording); a SegmentError naming each row that does not, as
// read_segment_csv names them, otherwise. `path` is the file's name.
void check_csv_recordings(const std::vector<CsvSegment>& rows,
                          const std::vector<std::string>& recordings, const std::string& path);

// "START:END" in seconds, START < END; SegmentError otherwise.
Segment parse_range(const std::string& text, int index);

// The TextGrid beside a recording: NAME.TextGrid for NAME.wav.
std::string textgrid_beside(const std::string& recording);

}  // namespace zuk::zuk_run
