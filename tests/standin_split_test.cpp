/*
 * Checks how the raw output of a child is separated into protocol messages and leftover data, and
 * how an error report is decoded. A table of outputs goes through split_messages in one call and
 * then through MessageScanner byte by byte, and both must give the same messages and data. The
 * scanner has to be finished before its results are read. The decoding tests take a complete
 * report text, the same form in which the splitter delivers one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/standin/standin_messages.h"

namespace zuk::standin {
namespace {

using namespace std::string_literals;

// In each case every byte of output belongs either to one message or to data, with the order kept
// within both. Outputs with zero bytes need the s suffix on their literals, as a plain literal
// would be cut at its first zero.
struct SplitCase {
  const char* name;
  std::string output;
  std::vector<std::string> messages;
  std::string data;
};

const std::string REPORT_101 = "error_cmd= code = 101 addr = 0001:00FF";

TEST(StandinSplit, SplitsConcatenatedMessages) {
  // Before initiate_binary_IO a known text is found wherever it stands; behind it, only a complete
  // report and the three zero bytes directly in front of it still count as messages. So of four
  // zero bytes before a report the first is data, and zero bytes before leader are all data. A
  // text that breaks off is data too, except an alert, which then runs to the end.
  const std::vector<SplitCase> cases = {
      {"empty output", "", {}, ""},
      {"announcement and queries",
       "extension=ZUKleaderinputsample_ms?start_ms?scale?fname?sname?",
       {"extension=ZUK", "leader", "input", "sample_ms?", "start_ms?", "scale?", "fname?",
        "sname?"},
       ""},
      {"window prompt between queries and stream",
       "sname?DOUBLE:Window (max = 10.240 ms)initiate_binary_IO",
       {"sname?", "DOUBLE:Window (max = 10.240 ms)", "initiate_binary_IO"},
       ""},
      {"window prompt in exponent form",
       "DOUBLE:Window (max =  1.00000000000000000E+0036 ms)input",
       {"DOUBLE:Window (max =  1.00000000000000000E+0036 ms)", "input"},
       ""},
      {"window prompt without its end is data, the query behind it is not",
       "DOUBLE:Window (max = 10.2sample_ms?",
       {"sample_ms?"},
       "DOUBLE:Window (max = 10.2"},
      {"alert name holding known texts runs up to the acknowledgement",
       "inputalert_msg=Cal file leaderinput.calalert_ack=not_found",
       {"input", "alert_msg=Cal file leaderinput.cal", "alert_ack=not_found"},
       ""},
      {"alert without acknowledgement runs to the end",
       "sname?alert_msg=Cal file x.cal",
       {"sname?", "alert_msg=Cal file x.cal"},
       ""},
      {"known texts after the stream start are data",
       "initiate_binary_IO"
       "10.000\t1.0E+0040\tinput\r\nsample_ms?initiate_binary_IO",
       {"initiate_binary_IO"},
       "10.000\t1.0E+0040\tinput\r\nsample_ms?initiate_binary_IO"},
      {"report with zero bytes after result data",
       "initiate_binary_IO12\t3"s + "\0\0\0"s + REPORT_101,
       {"initiate_binary_IO", ZERO_EXCHANGE, REPORT_101},
       "12\t3"},
      {"report with zero bytes before the stream",
       "sname?\0\0\0error_cmd= code = 200 addr = 0000:1A2B"s,
       {"sname?", ZERO_EXCHANGE, "error_cmd= code = 200 addr = 0000:1A2B"},
       ""},
      {"report without zero bytes, negative code, lower-case hex",
       "initiate_binary_IOerror_cmd= code = -5 addr = ABCD:ef01",
       {"initiate_binary_IO", "error_cmd= code = -5 addr = ABCD:ef01"},
       ""},
      {"zero bytes in front of something else are data", "\0\0\0leader"s, {"leader"}, "\0\0\0"s},
      {"a fourth zero byte before the exchange is data",
       "initiate_binary_IO\0\0\0\0"s + REPORT_101,
       {"initiate_binary_IO", ZERO_EXCHANGE, REPORT_101},
       "\0"s},
      {"report cut off at the end is data",
       "initiate_binary_IOab\0\0\0error_cmd= code = 1 addr = 00"s,
       {"initiate_binary_IO"},
       "ab\0\0\0error_cmd= code = 1 addr = 00"s},
      {"malformed report is data, scanning goes on behind it",
       "error_cmd= code = 1 addr = 001:0000leader",
       {"leader"},
       "error_cmd= code = 1 addr = 001:0000"},
      {"stray bytes before a message", "xyleader", {"leader"}, "xy"},
      {"query cut off at the end is data", "inputsampl", {"input"}, "sampl"},
      {"calibration lines after the stream",
       "initiate_binary_IO 1.0E+0000\r\n 2.5E-0003\r\n",
       {"initiate_binary_IO"},
       " 1.0E+0000\r\n 2.5E-0003\r\n"},
  };

  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data;
    EXPECT_EQ(split_messages(c.output, &data), c.messages);
    EXPECT_EQ(data, c.data);

    // The host sees the output in pieces; one byte at a time must agree.
    MessageScanner scanner;
    // The view covers a loop variable that is gone after the call, so the scanner must keep its
    // own copy of what it still needs. Single bytes put a piece border inside every longer text,
    // including the zero bytes.
    for (const char byte : c.output) scanner.feed(std::string_view(&byte, 1));
    // Only the end of the output settles an open tail: sampl could still have become sample_ms?,
    // and an alert could still have met its acknowledgement.
    scanner.finish();
    EXPECT_EQ(scanner.messages(), c.messages);
    EXPECT_EQ(scanner.data(), c.data);
  }
}

TEST(StandinSplit, ParsesErrorReport) {
  const auto report = parse_error_report(REPORT_101);
  // Stops the test here if parsing failed, because the lines below dereference the optional.
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->code, 101);
  EXPECT_EQ(report->segment, 0x0001);
  EXPECT_EQ(report->offset, 0x00FF);

  // The code is the lowest signed 16-bit value, while FFFF must come out as 65535 and not as -1.
  // The offset shows that lower-case hex digits are accepted.
  const auto negative = parse_error_report("error_cmd= code = -32768 addr = FFFF:a0b1");
  ASSERT_TRUE(negative.has_value());
  EXPECT_EQ(negative->code, -32768);
  EXPECT_EQ(negative->segment, 0xFFFF);
  EXPECT_EQ(negative->offset, 0xA0B1);

  // The whole text must be a report: a trailing character, a missing code or the zero bytes in
  // front each give an empty result. A caller therefore passes the report without its
  // ZERO_EXCHANGE.
  EXPECT_FALSE(parse_error_report(REPORT_101 + "x"));
  EXPECT_FALSE(parse_error_report("error_cmd= code = addr = 0001:00FF"));
  EXPECT_FALSE(parse_error_report(ZERO_EXCHANGE + REPORT_101));
}

}  // namespace
}  // namespace zuk::standin
