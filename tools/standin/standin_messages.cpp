#include "tools/standin/standin_messages.h"

#include <array>

#include "host/protocol_texts.h"

namespace zuk::standin {
namespace {

// How far a stretch of output agrees with one kind of message.
enum class Fit {
  none,     // it is not this message
  partial,  // it is the beginning of this message; more bytes are needed
  whole,    // it begins with the whole message, `length` bytes
};

struct Match {
  Fit fit = Fit::none;
  std::size_t length = 0;
};

// zuk's own texts: the stand-in host knows every message by them.
constexpr std::string_view INITIATE = protocol::INITIATE_BINARY_IO;
constexpr std::string_view WINDOW_HEAD = protocol::WINDOW_PROMPT_HEAD;
constexpr std::string_view WINDOW_TAIL = protocol::WINDOW_PROMPT_TAIL;
constexpr std::string_view ALERT_HEAD = protocol::ALERT_CAL_FILE;
constexpr std::string_view ALERT_ACK = protocol::ALERT_ACK_NOT_FOUND;
constexpr std::string_view REPORT_HEAD = protocol::ERROR_REPORT_HEAD;
constexpr std::string_view REPORT_ADDR = protocol::ERROR_REPORT_ADDR;

// The messages whose text never varies (the alert's second half among them).
constexpr std::array<std::string_view, 10> FIXED_TEXTS = {
    protocol::ANNOUNCE_EXTENSION, protocol::ANNOUNCE_LEADER, protocol::ANNOUNCE_INPUT,
    protocol::ASK_SAMPLE_MS,      protocol::ASK_START_MS,    protocol::ASK_SCALE,
    protocol::ASK_FNAME,          protocol::ASK_SNAME,       INITIATE,
    ALERT_ACK};

// The longest number text the window prompt can carry: 36 integer digits,
// a point and 3 decimals, or the 26 characters of the exponent form.
constexpr std::size_t MAX_NUMBER_TEXT = 64;
constexpr std::size_t MAX_CODE_DIGITS = 10;

Fit starts_with(std::string_view rest, std::string_view text) {
  if (rest.size() >= text.size()) {
    return rest.starts_with(text) ? Fit::whole : Fit::none;
  }
  return text.starts_with(rest) ? Fit::partial : Fit::none;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool is_number_char(char c) {
  return is_digit(c) || c == '.' || c == '+' || c == '-' || c == 'E' || c == 'e' || c == ' ';
}

// Walks a text piece by piece; running out of bytes before a piece is
// complete means the text may still turn into the message.
class PatternWalk {
 public:
  explicit PatternWalk(std::string_view rest) : rest_(rest) {}

  Fit literal(std::string_view text) {
    const Fit fit = starts_with(rest_.substr(pos_), text);
    if (fit == Fit::whole) pos_ += text.size();
    return fit;
  }
  void optional_char(char c) {
    if (pos_ < rest_.size() && rest_[pos_] == c) ++pos_;
  }
  // min..max bytes of a class; stops early at the first byte outside it.
  Fit run(bool (*member)(char), std::size_t min, std::size_t max) {
    std::size_t count = 0;
    while (count < max && pos_ < rest_.size() && member(rest_[pos_])) {
      ++pos_;
      ++count;
    }
    if (count < max && pos_ == rest_.size()) return Fit::partial;
    return count >= min ? Fit::whole : Fit::none;
  }
  std::size_t pos() const { return pos_; }

 private:
  std::string_view rest_;
  std::size_t pos_ = 0;
};

Match match_report(std::string_view rest) {
  PatternWalk walk(rest);
  Fit fit = walk.literal(REPORT_HEAD);
  if (fit == Fit::whole) {
    walk.optional_char('-');
    fit = walk.run(is_digit, 1, MAX_CODE_DIGITS);
  }
  if (fit == Fit::whole) fit = walk.literal(REPORT_ADDR);
  if (fit == Fit::whole) fit = walk.run(is_hex, 4, 4);
  if (fit == Fit::whole) fit = walk.literal(":");
  if (fit == Fit::whole) fit = walk.run(is_hex, 4, 4);
  if (fit != Fit::whole) return {fit};
  return {Fit::whole, walk.pos()};
}

// The zero bytes count as part of the report they stand in front of.
Match match_zeros_and_report(std::string_view rest) {
  const Fit fit = starts_with(rest, ZERO_EXCHANGE);
  if (fit != Fit::whole) return {fit};
  const Match report = match_report(rest.substr(ZERO_EXCHANGE.size()));
  if (report.fit != Fit::whole) return {report.fit};
  return {Fit::whole, ZERO_EXCHANGE.size() + report.length};
}

Match match_window(std::string_view rest) {
  const Fit fit = starts_with(rest, WINDOW_HEAD);
  if (fit != Fit::whole) return {fit};
  for (std::size_t i = WINDOW_HEAD.size(); i < rest.size(); ++i) {
    const Fit tail = starts_with(rest.substr(i), WINDOW_TAIL);
    if (tail == Fit::whole) return {Fit::whole, i + WINDOW_TAIL.size()};
    if (tail == Fit::partial) return {Fit::partial};
    if (!is_number_char(rest[i]) || i - WINDOW_HEAD.size() >= MAX_NUMBER_TEXT) {
      return {Fit::none};
    }
  }
  return {Fit::partial};
}

// The name has no end of its own: the acknowledgement that zuk sends right
// after the alert ends it.
Match match_alert(std::string_view rest, bool at_end) {
  const Fit fit = starts_with(rest, ALERT_HEAD);
  if (fit != Fit::whole) return {fit};
  const std::size_t ack = rest.find(ALERT_ACK, ALERT_HEAD.size());
  if (ack != std::string_view::npos) return {Fit::whole, ack};
  if (at_end) return {Fit::whole, rest.size()};
  return {Fit::partial};
}

}  // namespace

void MessageScanner::feed(std::string_view bytes) {
  held_.append(bytes);
  scan(false);
}

void MessageScanner::finish() { scan(true); }

void MessageScanner::scan(bool at_end) {
  while (held_pos_ < held_.size()) {
    const bool progressed = binary_ ? scan_binary(at_end) : scan_text(at_end);
    if (!progressed) break;
  }
  // Drop settled bytes now and then rather than after every message.
  if (held_pos_ == held_.size()) {
    held_.clear();
    held_pos_ = 0;
  } else if (held_pos_ > 4096 && held_pos_ > held_.size() / 2) {
    held_.erase(0, held_pos_);
    held_pos_ = 0;
  }
}

bool MessageScanner::scan_text(bool at_end) {
  const std::string_view rest = std::string_view(held_).substr(held_pos_);
  bool maybe_more = false;
  auto take = [&](Match m) {
    if (m.fit == Fit::partial) maybe_more = true;
    return m.fit == Fit::whole;
  };
  auto emit = [&](std::size_t length) {  // the next `length` held bytes
    messages_.emplace_back(held_, held_pos_, length);
    held_pos_ += length;
  };

  for (const std::string_view text : FIXED_TEXTS) {
    const Fit fit = starts_with(rest, text);
    if (fit == Fit::whole) {
      emit(text.size());
      if (text == INITIATE) binary_ = true;
      return true;
    }
    if (fit == Fit::partial) maybe_more = true;
  }
  for (const Match m : {match_window(rest), match_alert(rest, at_end), match_report(rest)}) {
    if (take(m)) {
      emit(m.length);
      return true;
    }
  }
  if (const Match m = match_zeros_and_report(rest); take(m)) {
    emit(ZERO_EXCHANGE.size());
    emit(m.length - ZERO_EXCHANGE.size());
    return true;
  }
  if (maybe_more && !at_end) return false;
  data_ += rest.front();
  ++held_pos_;
  return true;
}

bool MessageScanner::scan_binary(bool at_end) {
  const std::string_view rest = std::string_view(held_).substr(held_pos_);
  for (std::size_t p = 0; p < rest.size(); ++p) {
    const char c = rest[p];
    if (c != '\0' && c != REPORT_HEAD.front()) continue;
    const std::string_view here = rest.substr(p);
    const Match m = c == '\0' ? match_zeros_and_report(here) : match_report(here);
    if (m.fit == Fit::none || (m.fit == Fit::partial && at_end)) continue;
    data_.append(rest.substr(0, p));
    held_pos_ += p;
    if (m.fit == Fit::partial) return false;
    std::size_t report_start = 0;
    if (c == '\0') {
      messages_.push_back(ZERO_EXCHANGE);
      report_start = ZERO_EXCHANGE.size();
    }
    messages_.emplace_back(here.substr(report_start, m.length - report_start));
    held_pos_ += m.length;
    return true;
  }
  data_.append(rest);
  held_pos_ += rest.size();
  return true;
}

std::vector<std::string> split_messages(std::string_view output, std::string* data) {
  MessageScanner scanner;
  scanner.feed(output);
  scanner.finish();
  if (data != nullptr) *data = scanner.data();
  return scanner.messages();
}

std::optional<ErrorReport> parse_error_report(std::string_view message) {
  const Match m = match_report(message);
  if (m.fit != Fit::whole || m.length != message.size()) return std::nullopt;

  auto hex_word = [](std::string_view digits) {
    int value = 0;
    for (const char c : digits) {
      const int digit = is_digit(c)              ? c - '0'
                        : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                 : c - 'a' + 10;
      value = value * 16 + digit;
    }
    return static_cast<std::uint16_t>(value);
  };

  ErrorReport report;
  std::string_view code = message.substr(REPORT_HEAD.size());
  code = code.substr(0, code.find(' '));
  const bool negative = code.front() == '-';
  for (const char c : code.substr(negative ? 1 : 0)) {
    report.code = report.code * 10 + (c - '0');
  }
  if (negative) report.code = -report.code;
  const std::string_view place = message.substr(message.size() - 9);  // hhhh:hhhh
  report.segment = hex_word(place.substr(0, 4));
  report.offset = hex_word(place.substr(5, 4));
  return report;
}

}  // namespace zuk::standin
