// Splitting zuk's standard output into the messages of the host protocol.
//
// zuk writes its messages one after the other with no separator, so the
// stand-in host finds their boundaries by knowing every text zuk can send:
//
//   "extension=ZUK"  "leader"  "input"                      announcement
//   "sample_ms?" "start_ms?" "scale?" "fname?" "sname?"      queries
//   "DOUBLE:Window (max = " <number> " ms)"                 window prompt
//   "alert_msg=Cal file " <name>   "alert_ack=not_found"    calibration alert
//   "initiate_binary_IO"                                    start of the stream
//   "\0\0\0"  "error_cmd= code = " <code> " addr = " <hhhh> ":" <hhhh>
//                                                           exit report
//
// Rules, with examples (input -> messages | data):
//   - Before "initiate_binary_IO" every known text is a message; a byte that
//     starts none of them is data, and scanning goes on after it.
//       "xxleader"                -> "leader" | "xx"
//   - After "initiate_binary_IO" only the error report (with the three zero
//     bytes in front of it, when they are there) is a message; everything
//     else, result lines that happen to contain "input" included, is data.
//       "initiate_binary_IO" "1\tinput\r\n" -> "initiate_binary_IO" | "1\tinput\r\n"
//   - The window prompt's number is made of digits, '.', '+', '-', 'E', 'e'
//     and blanks; the prompt ends with the first " ms)". Without it the text is data.
//   - The alert's name runs up to the next "alert_ack=not_found", or to the
//     end of the output when that never comes.
//   - The three zero bytes are a message of their own, `ZERO_EXCHANGE`, but
//     only directly in front of an error report; elsewhere they are data.
//       "\0\0\0error_cmd= code = 101 addr = 0001:00FF" -> "\0\0\0", "error_cmd= ..."
//       "\0\0\0leader"            -> "leader" | "\0\0\0"
//   - An error report is recognised only in full: an optional '-', 1 to 10
//     decimal digits, then 4 hex digits, ':' and 4 hex digits (either case,
//     so a test comparing the text sees a wrong case). Anything less is data.
//   - A message cut off by the end of the output (other than the alert) is data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuk::standin {

// The three zero bytes that zuk's exit report writes before the error report.
inline const std::string ZERO_EXCHANGE(3, '\0');

// Splits zuk's output as it arrives, chunk by chunk; the same chunks in any
// cutting give the same messages and data. The stand-in host feeds it while
// zuk runs and answers each query as soon as it appears in messages().
class MessageScanner {
 public:
  // Takes the next bytes of the output. Completed messages are appended to
  // messages(), bytes known to belong to no message to data(); a possible
  // message still missing its end is held back until more bytes arrive.
  void feed(std::string_view bytes);
  // The output has ended: settles what is held back (see the rules above).
  void finish();

  const std::vector<std::string>& messages() const { return messages_; }
  const std::string& data() const { return data_; }
  // True once "initiate_binary_IO" has been seen.
  bool binary_phase() const { return binary_; }

 private:
  bool scan_text(bool at_end);    // one step before the stream; false = wait
  bool scan_binary(bool at_end);  // one step after it; false = wait
  void scan(bool at_end);

  std::string held_;  // bytes not yet settled, from held_pos_ on
  std::size_t held_pos_ = 0;
  std::vector<std::string> messages_;
  std::string data_;
  bool binary_ = false;
};

// Splits a whole output at once (feed + finish). When `data` is given, it
// receives the bytes that belong to no message, concatenated.
std::vector<std::string> split_messages(std::string_view output, std::string* data = nullptr);

// The parts of an error report "error_cmd= code = <code> addr = <seg>:<ofs>".
struct ErrorReport {
  std::int64_t code = 0;
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

// Reads an error report message; nullopt unless `message` is exactly one
// report in the form described above.
std::optional<ErrorReport> parse_error_report(std::string_view message);

}  // namespace zuk::standin
