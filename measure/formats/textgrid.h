// Praat TextGrids in the two text formats Praat writes: the long "text
// file", where every value is named ("xmin = 0.25"), and the "short text
// file", which holds the values alone, one a line. Both are read as one
// stream of values: quoted strings (a doubled quote stands for one quote),
// numbers and flags such as <exists>; names, "=", ":" and bracketed indices
// ("item [2]:") are passed over, and "!" starts a comment to the end of the
// line. So
//     xmin = 0.25          and   0.25
//     text = "s"                 "s"
// give the same values.
//
// Encodings: UTF-8 with or without a byte-order mark, UTF-16 little- or
// big-endian with a byte-order mark (converted to UTF-8); UTF-16 without
// one is refused by name. Bytes that are not valid UTF-8 are kept as they
// are. A number too small for a double (1e-400) reads as 0.
//
// Every fault is a TextGridError whose text names the file and the line:
//   "a.TextGrid:14: expected a number (the xmax of interval 2 of tier 1), found "abc""
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zuk::zuk_run {

class TextGridError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TextGridInterval {
  double xmin = 0;  // seconds
  double xmax = 0;
  std::string text;  // UTF-8
  int line = 0;      // where its xmin stands in the file
};

struct TextGridTier {
  std::string name;
  bool is_interval = true;  // false: a point tier (TextTier)
  std::vector<TextGridInterval> intervals;  // empty for a point tier
  int line = 0;
};

struct TextGrid {
  double xmin = 0;
  double xmax = 0;
  std::vector<TextGridTier> tiers;
};

// Parses the bytes of a TextGrid file; `file_name` is used in messages.
TextGrid parse_textgrid(std::string_view bytes, const std::string& file_name);

// Reads and parses a TextGrid file; a file that cannot be read, is no
// regular file or holds more than INPUT_FILE_LIMIT (input_file.h) is a
// TextGridError too.
TextGrid read_textgrid(const std::string& path);

// The bytes as UTF-8: a UTF-8 byte-order mark is dropped, UTF-16 with a
// byte-order mark is converted; anything else is returned unchanged.
// Throws TextGridError for UTF-16 of an odd length, a broken surrogate or
// without a byte-order mark.
std::string textgrid_text_as_utf8(std::string_view bytes, const std::string& file_name);

// "little-endian" or "big-endian" when text that should begin with ASCII
// begins as UTF-16 does (a zero byte beside the first character); else null.
const char* utf16_without_mark(std::string_view bytes);

}  // namespace zuk::zuk_run
