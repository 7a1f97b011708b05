// Fuzz target: parsing a TextGrid of any bytes.
//
// Input: the file's bytes. Checked:
//   - the outcome is a grid or a TextGridError whose text begins with the
//     file's name, nothing else escapes and nothing crashes;
//   - every interval's line lies within the text's lines, and the lines of
//     the intervals of a tier never go back;
//   - a UTF-8 byte-order mark in front of a text without a mark of its
//     own changes nothing: the same grid, or the same error;
//   - the intervals of the first interval tier taken as segments (every
//     non-empty label, and a pattern that backtracks) are a subset of it
//     in order, or a SegmentError naming the file.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "measure/formats/segment_source.h"
#include "measure/formats/textgrid.h"

namespace {

using namespace zuk::zuk_run;

const std::string NAME = "f.TextGrid";

std::string outcome(std::string_view bytes, TextGrid& grid) {
  try {
    grid = parse_textgrid(bytes, NAME);
    return "";
  } catch (const TextGridError& e) {
    return e.what();
  }
}

bool same(const TextGrid& a, const TextGrid& b) {
  if (a.xmin != b.xmin || a.xmax != b.xmax || a.tiers.size() != b.tiers.size()) return false;
  for (std::size_t t = 0; t < a.tiers.size(); ++t) {
    const TextGridTier& x = a.tiers[t];
    const TextGridTier& y = b.tiers[t];
    if (x.name != y.name || x.is_interval != y.is_interval || x.line != y.line ||
        x.intervals.size() != y.intervals.size()) {
      return false;
    }
    for (std::size_t i = 0; i < x.intervals.size(); ++i) {
      const TextGridInterval& p = x.intervals[i];
      const TextGridInterval& q = y.intervals[i];
      if (p.xmin != q.xmin || p.xmax != q.xmax || p.text != q.text || p.line != q.line) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string why = "file " + zuk::fuzz::printable(bytes.substr(0, 300)) + (size > 300 ? "..." : "");
  TextGrid grid;
  const std::string error = outcome(bytes, grid);
  FUZZ_CHECK(error.empty() || error.starts_with(NAME + ":"), why + ": " + error);

  const bool marked = bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFE\xFF") ||
                      bytes.starts_with("\xFF\xFE") || utf16_without_mark(bytes) != nullptr;
  if (!marked) {
    TextGrid with_mark;
    const std::string error_with_mark = outcome("\xEF\xBB\xBF" + std::string(bytes), with_mark);
    FUZZ_CHECK(error_with_mark == error && (!error.empty() || same(grid, with_mark)),
               why + ": with a byte-order mark " + error_with_mark + ", without " + error);
  }
  if (!error.empty()) return 0;

  const auto lines = static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
  for (const TextGridTier& tier : grid.tiers) {
    int last = 0;
    for (const TextGridInterval& interval : tier.intervals) {
      FUZZ_CHECK(interval.line >= std::max(last, 1) && interval.line <= lines,
                 why + ": an interval at line " + std::to_string(interval.line) + " of " + std::to_string(lines));
      last = interval.line;
    }
  }

  // The same bytes as a file (in memory), taken as segments.
  const int fd = ::memfd_create("zuk-textgrid", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0, "memfd_create failed");
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    FUZZ_CHECK(n > 0, "writing the memory file failed");
    done += static_cast<std::size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  for (const char* match : {static_cast<const char*>(nullptr), "(.|\\w)*+x|(a+)+[bc]"}) {
    try {
      const SegmentList list = textgrid_segments(
          path, make_filter(std::nullopt, match ? std::optional<std::string>(match) : std::nullopt));
      const TextGridTier* tier = nullptr;
      for (const TextGridTier& t : grid.tiers) {
        if (t.is_interval) {
          tier = &t;
          break;
        }
      }
      FUZZ_CHECK(tier != nullptr, why + ": segments without an interval tier");
      int last = 0;
      for (const Segment& s : list.segments) {
        FUZZ_CHECK(s.index > last && s.index <= static_cast<int>(tier->intervals.size()) && s.start_s < s.end_s &&
                       s.label == tier->intervals[static_cast<std::size_t>(s.index - 1)].text && (match || !s.label.empty()),
                   why + ": segment " + std::to_string(s.index));
        last = s.index;
      }
    } catch (const SegmentError& e) {
      FUZZ_CHECK(std::string(e.what()).starts_with(path), why + ": " + e.what());
    }
  }
  ::close(fd);
  return 0;
}
