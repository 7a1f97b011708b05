// Fuzz target: parsing a --segments file of any bytes.
//
// Input: the file's bytes. Checked:
//   - the outcome is rows or a SegmentError of at most 21 lines, each
//     naming the file; nothing else escapes and nothing crashes;
//   - every row starts before it ends, its numbers finite; rows are
//     numbered from 1 up and their lines never go back;
//   - the rows checked against two recordings and taken for each, with
//     no pattern and with one that backtracks, are a subset of the rows in
//     order, or a SegmentError naming the file.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "measure/formats/segment_source.h"

namespace {

using namespace zuk::zuk_run;

const std::string NAME = "s.csv";

void check_message(const std::string& text, const std::string& why) {
  std::size_t start = 0;
  int lines = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    FUZZ_CHECK(text.compare(start, NAME.size() + 1, NAME + ":") == 0, why + ": " + text);
    ++lines;
    start = end + 1;
  }
  FUZZ_CHECK(lines <= 21, why + ": " + std::to_string(lines) + " lines of problems");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string why = "file " + zuk::fuzz::printable(bytes.substr(0, 300)) + (size > 300 ? "..." : "");
  std::vector<CsvSegment> rows;
  try {
    rows = parse_segment_csv(bytes, NAME);
  } catch (const SegmentError& e) {
    check_message(e.what(), why);
    return 0;
  }
  const auto lines = static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
  int line = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Segment& s = rows[i].segment;
    FUZZ_CHECK(std::isfinite(s.start_s) && std::isfinite(s.end_s) && s.start_s < s.end_s,
               why + ": row " + std::to_string(i + 1) + " from " + std::to_string(s.start_s) + " to " +
                   std::to_string(s.end_s));
    FUZZ_CHECK(s.index == static_cast<int>(i) + 1 || (i > 0 && s.index > rows[i - 1].segment.index),
               why + ": row numbers");
    FUZZ_CHECK(s.line > line && s.line <= lines && s.origin() == NAME + ":" + std::to_string(s.line),
               why + ": row " + std::to_string(i + 1) + " at line " + std::to_string(s.line));
    line = s.line;
  }

  const std::vector<std::string> recordings = {"a.wav", "d/b.wav"};
  try {
    check_csv_recordings(rows, recordings, NAME);
  } catch (const SegmentError& e) {
    check_message(e.what(), why);
  }
  for (const char* match : {static_cast<const char*>(nullptr), "(.|\\w)*+x|(a+)+[bc]"}) {
    const SegmentFilter filter = make_filter(std::nullopt, match ? std::optional<std::string>(match) : std::nullopt);
    for (const std::string& r : recordings) {
      try {
        const SegmentList list = csv_segments_for(rows, r, false, filter, NAME);
        int last = 0;
        for (const Segment& s : list.segments) {
          FUZZ_CHECK(s.index > last && (match || !s.label.empty()), why + ": segment " + std::to_string(s.index));
          last = s.index;
        }
      } catch (const SegmentError& e) {
        check_message(e.what(), why);
      }
    }
  }
  return 0;
}
