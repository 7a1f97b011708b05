/*
 * Turns the bytes of a TextGrid into tiers and intervals in three stages: the bytes are brought to
 * UTF-8, a scanner cuts the text into value tokens, and a parser asks for those values in the
 * fixed order of the format. Names in the text are skipped, not checked, so position alone decides
 * what a value means, and values that are not kept must still be read. The scanner moves forward
 * only and counts lines as it goes. The first fault throws, so a caller gets a whole grid or none.
 */
#include "measure/formats/textgrid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "measure/formats/decimal_text.h"
#include "measure/formats/input_file.h"

namespace zuk::zuk_run {
namespace {

// The lead byte carries the length and the top bits, each following byte six more: 0xE9 becomes C3
// A9. Nothing is checked here, so the caller must pass a code up to 0x10FFFF that is no surrogate.
void put_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The byte-order mark must be cut off before the call, or it would end up in the text as a
// character.
std::string utf16_to_utf8(std::string_view bytes, bool big_endian, const std::string& file_name) {
  if (bytes.size() % 2 != 0) {
    throw TextGridError(file_name + ": UTF-16 text of an odd number of bytes (cut short?)");
  }
  // The size is even from here on, so for every even i below it both bytes of the unit exist.
  const auto unit = [&](std::size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<std::uint32_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  };
  std::string out;
  // One byte a unit is exact for ASCII; other text lets the string grow.
  out.reserve(bytes.size() / 2);
  int line = 1;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    std::uint32_t code = unit(i);
    if (code >= 0xD800 && code < 0xDC00) {
      // With no unit left, low is 0 and fails the range check below, so a cut-off pair and a wrong
      // second half give the same message.
      const std::uint32_t low = i + 3 < bytes.size() ? unit(i + 2) : 0;
      if (low < 0xDC00 || low >= 0xE000) {
        throw TextGridError(file_name + ":" + std::to_string(line) +
                            ": broken UTF-16 (a high surrogate without its low half)");
      }
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      // Passes the low half, which the next turn would otherwise refuse as one on its own.
      i += 2;
    } else if (code >= 0xDC00 && code < 0xE000) {
      throw TextGridError(file_name + ":" + std::to_string(line) +
                          ": broken UTF-16 (a low surrogate on its own)");
    }
    // Counted on the decoded code, as a byte 0A may also be half of another character, such as
    // U+010A.
    if (code == '\n') ++line;
    put_utf8(out, code);
  }
  return out;
}

// END is the default kind, so a token nobody filled in means the text is used up. number is set
// for NUMBER alone.
struct Token {
  enum Kind { STRING, NUMBER, FLAG, WORD, END } kind = END;  // WORD: text that is no value
  std::string text;  // the string's content, the flag, or the number as written
  double number = 0;
  int line = 0;
};

// The stream of values of a TextGrid text (see textgrid.h).
class Scanner {
 public:
  // Keeps a view and a reference, not copies: the text and the file name must outlive the scanner.
  Scanner(std::string_view text, const std::string& file_name) : text_(text), file_(file_name) {}

  // Passes the filler, then lets the first character of the value pick the kind of token. Each
  // call goes on where the last one stopped.
  Token next() {
    skip_filler();
    Token t;
    // Taken after the filler and before the value, so a text over several lines is known by the
    // line it opens on.
    t.line = line_;
    if (pos_ == text_.size()) return t;
    const char c = text_[pos_];
    if (c == '"') {
      t.kind = Token::STRING;
      // line_ moves on with the line ends inside the text; without this copy an unclosed text
      // would be reported at the end of the file.
      const int opened = line_;
      ++pos_;
      for (;;) {
        if (pos_ == text_.size()) fail(opened, "a text that opens here never closes");
        const char d = text_[pos_++];
        if (d == '\n') ++line_;
        // A quote followed by another stands for one quote, a quote followed by anything else
        // closes: "a""b" gives a"b.
        if (d == '"') {
          if (pos_ < text_.size() && text_[pos_] == '"') {
            t.text += '"';
            ++pos_;
            continue;
          }
          break;
        }
        t.text += d;
      }
      return t;
    }
    if (c == '<') {
      // The ">" must stand on the same line, so a stray "<" cannot swallow the lines after it. The
      // token keeps its brackets, as Parser compares it with "<exists>".
      const std::size_t close = close_on_line(pos_, '>');
      if (close == std::string_view::npos) fail(line_, "a \"<\" without its \">\"");
      t.kind = Token::FLAG;
      t.text = text_.substr(pos_, close + 1 - pos_);
      pos_ = close + 1;
      return t;
    }
    if (is_number_char(c)) {
      // Takes the longest run of number characters, so 1.2.3 goes to decimal_value in one piece
      // and not as 1.2 and .3.
      const std::size_t start = pos_;
      while (pos_ < text_.size() && is_number_char(text_[pos_])) ++pos_;
      t.kind = Token::NUMBER;
      t.text = text_.substr(start, pos_ - start);
      const std::optional<double> value = decimal_value(t.text);
      if (!value) fail(line_, "\"" + t.text + "\" is not a number");
      t.number = *value;
      return t;
    }
    // skip_filler() has passed the words that belong to names. A stray one becomes a token so that
    // Parser can say what it expected in its place.
    if (is_word_start(c)) {
      // A word that is not part of a name ("xmax = abc").
      const std::size_t start = pos_;
      while (pos_ < text_.size() && is_word_char(text_[pos_])) ++pos_;
      t.kind = Token::WORD;
      t.text = text_.substr(start, pos_ - start);
      return t;
    }
    fail(line_, std::string("unexpected character \"") + c + "\"");
  }

  std::size_t rest() const { return text_.size() - pos_; }

  // Never returns, which is why next() can end without a return statement.
  [[noreturn]] void fail(int line, const std::string& what) const {
    throw TextGridError(file_ + ":" + std::to_string(line) + ": " + what);
  }

 private:
  static bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  }
  static bool is_word_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  }
  static bool is_word_char(char c) { return is_word_start(c) || (c >= '0' && c <= '9'); }

  // The first `close` after `from` on the same line; npos when the line
  // ends first. Only the bracket's own bytes are looked at, so a line of
  // many brackets is read once, not once per bracket.
  std::size_t close_on_line(std::size_t from, char close) const {
    for (std::size_t i = from; i < text_.size(); ++i) {
      if (text_[i] == close) return i;
      if (text_[i] == '\n') return std::string_view::npos;
    }
    return std::string_view::npos;
  }

  // The end of the name starting at `from` ("xmin =", "File type =",
  // "intervals [2]:", "tiers?"): words, blanks and bracketed indices on one
  // line, closed by "=", ":" or "?". npos when the words are no name.
  std::size_t name_end(std::size_t from) const {
    // In "xmax = abc" the scan from "xmax" ends just behind the "=", while the scan from "abc"
    // meets the line end first and gives npos.
    std::size_t i = from;
    while (i < text_.size()) {
      const char c = text_[i];
      if (is_word_char(c) || c == ' ' || c == '\t') {
        ++i;
      } else if (c == '[') {
        // What the brackets hold is not looked at, so "item []:" passes as well as "intervals
        // [2]:".
        const std::size_t close = close_on_line(i, ']');
        if (close == std::string_view::npos) return std::string_view::npos;
        i = close + 1;
      } else if (c == '=' || c == ':' || c == '?') {
        return i + 1;
      } else {
        // A line end lands here too, so a word cannot join up with a name on the next line.
        return std::string_view::npos;
      }
    }
    return std::string_view::npos;
  }

  // Blanks, line ends, comments, names ("xmin", "tiers?"), "=", ":" and
  // bracketed indices: everything that is not a value.
  void skip_filler() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == '=' ||
                 c == ':') {
        ++pos_;
      } else if (c == '!') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (c == '[') {
        // This search may cross lines, so the line ends inside the brackets are counted to keep
        // later messages right.
        const std::size_t close = text_.find(']', pos_);
        if (close == std::string_view::npos) fail(line_, "a \"[\" without its \"]\"");
        for (std::size_t i = pos_; i < close; ++i) {
          if (text_[i] == '\n') ++line_;
        }
        pos_ = close + 1;
      } else if (is_word_start(c)) {
        // The name goes together with its closing sign; a "?" left behind would be an unexpected
        // character to next().
        const std::size_t end = name_end(pos_);
        if (end == std::string_view::npos) return;  // a stray word: next() gives it
        pos_ = end;
      } else {
        return;
      }
    }
  }

  std::string_view text_;
  const std::string& file_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

// Each value method takes one token, checks its kind and puts `what` into the message if it does
// not fit. The scanner cannot go back, so an object serves for one parse() call.
class Parser {
 public:
  Parser(std::string_view text, const std::string& file_name) : scan_(text, file_name) {}

  TextGrid parse() {
    const std::string type = string_value("the file type (\"ooTextFile\")");
    if (type != "ooTextFile" && type != "ooTextFile short") {
      scan_.fail(last_line_, "the file type is \"" + type + "\", not \"ooTextFile\"");
    }
    const std::string object = string_value("the object class (\"TextGrid\")");
    if (object != "TextGrid") {
      scan_.fail(last_line_, "the object class is \"" + object + "\", not \"TextGrid\"");
    }
    TextGrid grid;
    grid.xmin = number_value("the TextGrid's xmin");
    grid.xmax = number_value("the TextGrid's xmax");
    const Token flag = take("<exists> or <absent> (whether there are tiers)");
    if (flag.kind != Token::FLAG || (flag.text != "<exists>" && flag.text != "<absent>")) {
      unexpected(flag, "<exists> or <absent> (whether there are tiers)");
    }
    // Without tiers the grid holds its two times alone, and what follows the flag is not read.
    if (flag.text == "<absent>") return grid;
    const long tier_count = count_value("the number of tiers");
    for (long t = 1; t <= tier_count; ++t) grid.tiers.push_back(tier(t));
    // Asks the scanner directly, because take() treats the end of the text as a fault and here it
    // is what should come. A tier count that is too small shows up at this point.
    const Token rest = scan_.next();
    if (rest.kind != Token::END) {
      scan_.fail(rest.line, "more follows the last of the " + std::to_string(tier_count) +
                                " tiers the file announces");
    }
    return grid;
  }

 private:
  TextGridTier tier(long t) {
    const std::string of_tier = " of tier " + std::to_string(t);
    TextGridTier tier;
    const std::string cls = string_value("the class" + of_tier);
    // Must be read before the next value is taken, which moves last_line_.
    tier.line = last_line_;
    if (cls == "IntervalTier") {
      tier.is_interval = true;
    } else if (cls == "TextTier") {
      tier.is_interval = false;
    } else {
      scan_.fail(last_line_, "tier " + std::to_string(t) + " has the class \"" + cls +
                                 "\", neither \"IntervalTier\" nor \"TextTier\"");
    }
    tier.name = string_value("the name" + of_tier);
    // These two are not kept, but taking them keeps the stream in step and still refuses anything
    // that is no number.
    number_value("the xmin" + of_tier);
    number_value("the xmax" + of_tier);
    const long count = count_value(std::string("the number of ") +
                                   (tier.is_interval ? "intervals" : "points") + of_tier);
    // Room for them at once, as far as the rest of the text can hold them
    // (an interval takes at least 6 bytes), whatever count it claims.
    if (tier.is_interval) tier.intervals.reserve(std::min(static_cast<std::size_t>(count), scan_.rest() / 6));
    // A count larger than the text can fill ends in a throw from take(). With 600 bytes left, a
    // count of 1000000 reserves room for only 100 intervals.
    for (long i = 1; i <= count; ++i) {
      const std::string of_item = (tier.is_interval ? " of interval " : " of point ") +
                                  std::to_string(i) + of_tier;
      if (tier.is_interval) {
        TextGridInterval interval;
        interval.xmin = number_value("the xmin" + of_item);
        // Has to stand between the two times: after the next call last_line_ is the line of xmax.
        interval.line = last_line_;
        interval.xmax = number_value("the xmax" + of_item);
        interval.text = string_value("the text" + of_item);
        tier.intervals.push_back(std::move(interval));
      } else {
        number_value("the time" + of_item);
        string_value("the mark" + of_item);
      }
    }
    return tier;
  }

  Token take(const std::string& what) {
    Token t = scan_.next();
    // last_line_ stays as it was, so the message names the line of the last value found, not that
    // of trailing blanks.
    if (t.kind == Token::END) scan_.fail(last_line_, "the file ends where " + what + " should be");
    last_line_ = t.line;
    return t;
  }

  // A STRING token has lost its quotes, so the wording tells the text "5" from the number 5.
  [[noreturn]] void unexpected(const Token& t, const std::string& what) {
    const std::string found = t.kind == Token::STRING ? "the text \"" + t.text + "\"" : "\"" + t.text + "\"";
    scan_.fail(t.line, "expected " + what + ", found " + found);
  }

  std::string string_value(const std::string& what) {
    Token t = take(what);
    if (t.kind != Token::STRING) unexpected(t, "a quoted text (" + what + ")");
    return std::move(t.text);
  }

  double number_value(const std::string& what) {
    const Token t = take(what);
    if (t.kind != Token::NUMBER) unexpected(t, "a number (" + what + ")");
    return t.number;
  }

  long count_value(const std::string& what) {
    const Token t = take(what);
    if (t.kind != Token::NUMBER) unexpected(t, "a count (" + what + ")");
    // The negated test refuses a NaN as well as negatives, 2.5 fails against its floor, and the
    // upper limit keeps the cast below within a 32-bit long.
    if (!(t.number >= 0) || t.number != std::floor(t.number) || t.number > 1e9) {
      unexpected(t, "a whole number (" + what + ")");
    }
    return static_cast<long>(t.number);
  }

  Scanner scan_;
  // The line of the last value taken. The value methods return no line, so their callers read it
  // here.
  int last_line_ = 1;
};

}  // namespace

const char* utf16_without_mark(std::string_view bytes) {
  // A TextGrid's text begins with ASCII ("File type", a quote, a digit),
  // which UTF-16 writes with a zero byte beside each character.
  if (bytes.size() < 2) return nullptr;
  // "F" is 46 00 in little-endian and 00 46 in big-endian order. Two zero bytes, or none, give
  // null.
  if (bytes[0] != '\0' && bytes[1] == '\0') return "little-endian";
  if (bytes[0] == '\0' && bytes[1] != '\0') return "big-endian";
  return nullptr;
}

std::string textgrid_text_as_utf8(std::string_view bytes, const std::string& file_name) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::string(bytes.substr(3));
  if (bytes.starts_with("\xFE\xFF")) return utf16_to_utf8(bytes.substr(2), true, file_name);
  if (bytes.starts_with("\xFF\xFE")) return utf16_to_utf8(bytes.substr(2), false, file_name);
  if (const char* order = utf16_without_mark(bytes)) {
    throw TextGridError(file_name + ":1: UTF-16 (" + order +
                        ") without a byte-order mark; save it as UTF-8, or as UTF-16 with one");
  }
  return std::string(bytes);
}

TextGrid parse_textgrid(std::string_view bytes, const std::string& file_name) {
  // UTF-8 without a byte-order mark is parsed where it lies: a TextGrid of
  // a million intervals is some 30 MB.
  std::string converted;
  std::string_view text = bytes;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    // Moves the view past the mark without copying the text.
    text.remove_prefix(3);
  } else if (bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE") || utf16_without_mark(bytes)) {
    // For UTF-16 without a mark this call does not return: it throws the refusal.
    converted = textgrid_text_as_utf8(bytes, file_name);
    // text now points into converted, which therefore has to live until parse() is done. The grid
    // owns its strings and needs neither afterwards.
    text = converted;
  }
  if (text.starts_with("ooBinaryFile")) {
    throw TextGridError(file_name + ":1: a binary TextGrid; save it from Praat as a text file");
  }
  return Parser(text, file_name).parse();
}

TextGrid read_textgrid(const std::string& path) {
  std::string bytes;
  try {
    bytes = read_input_file(path, "the TextGrid");
  } catch (const InputFileError& e) {
    // Keeps the message and changes the type, so callers have one exception to catch for
    // unreadable and malformed files.
    throw TextGridError(e.what());
  }
  return parse_textgrid(bytes, path);
}

}  // namespace zuk::zuk_run
