// Start-up seen from outside: the real zuk binary over real pipes, its
// messages compared byte for byte, its settings read back from the times
// of the frames it writes.
//
// Unless a test says otherwise: sample_ms 0.125, start_ms 0, scale 1,
// results in "result.txt" in a scratch folder that is zuk's working folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/blackbox.h"

namespace zuk::blackbox {
namespace {

using standin::ZERO_EXCHANGE;

const std::string PROMPT_10_240 = "DOUBLE:Window (max = 10.240 ms)";

std::vector<std::string> analysis_messages() { return plus(start_messages(), {"initiate_binary_IO"}); }

// ---------------------------------------------------------------------------
// The exchange

TEST(StartupExchange, BothRunsSendTheSequenceByteForByte) {
  TempDir dir;
  const std::string expected =
      "extension=ZUKleaderinputsample_ms?start_ms?scale?fname?sname?initiate_binary_IO";
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"/C", "cal.txt"}}) {
    SCOPED_TRACE(args.empty() ? "analysis" : "calibration");
    const HostResult r = run_zuk(host_script(dir, args));
    EXPECT_EQ(r.output, expected);
    EXPECT_EQ(r.stderr_text, "");
  }
}

TEST(StartupWindowPrompt, AnswerSetsWindowAndStep) {
  // sample_ms 0.01 and no /W: the default 20 ms exceeds 1024 samples.
  // Answer 8: n = 800 and step 400 samples, so the frames lie at 4 ms
  // (samples 2..801) and 8 ms (402..1201). Answer 50: step 25 ms (2500
  // samples) from the answer, window cut to 10.24 ms (n = 1024): frames at
  // 25 ms (1990..3013) and 50 ms (4490..5513).
  struct Case {
    const char* answer;
    std::size_t samples;
    std::vector<std::string> times;
  };
  const Case cases[] = {
      {"8", 1201, {"4", "8"}},   {"8", 1200, {"4"}},
      {"50", 5513, {"25", "50"}}, {"50", 5512, {"25"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + " with " + std::to_string(c.samples) + " samples");
    HostScript script = host_script(dir, {});
    script.sample_ms = "0.01";
    script.window_answer = c.answer;
    script.stream = bytes_of(noise(c.samples, 3, 1000));
    const HostResult r = run_zuk(script);
    EXPECT_EQ(r.messages, plus(start_messages(), {PROMPT_10_240, "initiate_binary_IO"}));
    EXPECT_EQ(frame_times(read_file(dir / "result.txt")), c.times);
  }
}

TEST(StartupWindowPrompt, WindowEqualToTheMaximumIsTakenWithoutPrompt) {
  // 1024 * 0.01953125 is exactly 20: n = 1024, one frame at 10 ms (2..1025).
  TempDir dir;
  HostScript script = host_script(dir, {});
  script.sample_ms = "0.01953125";
  script.stream = bytes_of(noise(1025, 4, 1000));
  const HostResult r = run_zuk(script);
  EXPECT_EQ(r.messages, analysis_messages());
  EXPECT_EQ(frame_times(read_file(dir / "result.txt")), std::vector<std::string>{"10"});
}

TEST(StartupNoRun, EndingsWithoutARun) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* sample_ms;
    const char* window_answer;
    bool seqpacket;
    std::vector<std::string> after_queries;
  };
  const Case cases[] = {
      {"negative window", {"/W:-5"}, "0.125", "", false, {}},
      // No division with /F:4; 1024 * 0 is below the window, and a positive
      // answer is cut to 0.
      {"sample_ms not a number with /F:4", {"/F:4"}, "abc", "8", false, {"DOUBLE:Window (max = 0.000 ms)"}},
      {"empty window answer", {}, "0.01", "", true, {PROMPT_10_240}},
      {"window answer not a number", {}, "0.01", "abc", false, {PROMPT_10_240}},
      {"negative window answer", {}, "0.01", "-3", false, {PROMPT_10_240}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostScript script = host_script(dir, c.args);
    script.sample_ms = c.sample_ms;
    script.window_answer = c.window_answer;
    script.seqpacket = c.seqpacket;
    script.stream = bytes_of(noise(401, 5, 1000));
    const HostResult r = run_zuk(script);
    EXPECT_EQ(r.output, joined(plus(start_messages(), c.after_queries)));
    EXPECT_EQ(r.stream_bytes_written, 0u);
    EXPECT_FALSE(fs::exists(dir / "result.txt"));
  }
}

// ---------------------------------------------------------------------------
// Replies

TEST(StartupReplies, NumbersMustBeWholeReplies) {
  // One loud frame, one step (10 ms) after start_ms.
  struct Case {
    const char* start_ms;
    const char* scale;
    const char* line_start;  // the time, then the level or the first zero
  };
  const Case cases[] = {
      {"100", "1", "110\t43.0\t"},   {"  100", "1", "110\t43.0\t"},  {"1e2", "1", "110\t43.0\t"},
      {"100\r\n", "1", "10\t43.0\t"}, {"100 ", "1", "10\t43.0\t"},    {"1,5", "1", "10\t43.0\t"},
      {"100", "1\r\n", "110\t0.000\t"}, {"100", "+1", "110\t43.0\t"}, {"100", "", "110\t0.000\t"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("start_ms [") + c.start_ms + "] scale [" + c.scale + "]");
    HostScript script = host_script(dir);
    script.start_ms = c.start_ms;
    script.scale = c.scale;
    script.seqpacket = true;  // the empty reply
    script.stream = bytes_of(std::vector<std::int16_t>(161, 100));
    run_zuk(script);
    const std::vector<std::string> lines = split_lines(read_file(dir / "result.txt"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, std::string(c.line_start).size()), c.line_start) << lines[0];
  }
}

TEST(StartupReplies, SampleMsWithLineEndIsZeroAndRefused) {
  TempDir dir;
  HostScript script = host_script(dir);
  script.sample_ms = "0.125\r\n";
  script.close_stdin_after = "sname?";
  const HostResult r = run_zuk(script);
  EXPECT_EQ(r.messages, plus(start_messages(), {ZERO_EXCHANGE, "error_cmd= code = 200 addr = 0001:0004"}));
}

TEST(StartupReplies, TextRepliesKeepTheirBytes) {
  TempDir dir;
  HostScript script = host_script(dir);
  script.fname = "r.txt\r\n";
  script.sname = "s 1\r\n";
  script.stream = bytes_of(std::vector<std::int16_t>(161, 0));
  run_zuk(script);
  EXPECT_EQ(read_file(dir / "r.txt\r\n"), quiet_line("10", "s 1\r\n"));
}

TEST(StartupReplies, LongFileNameKeeps127Bytes) {
  // Through a pipe zuk reads 128 bytes and keeps 127; in a packet of 200
  // bytes the rest of the packet is lost with the read.
  const std::string kept(127, 'f');
  struct Case {
    bool seqpacket;
    std::string reply;
  };
  const Case cases[] = {{false, kept + "g"}, {true, kept + std::string(73, 'g')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seqpacket ? "packet" : "pipe");
    TempDir dir;
    HostScript script = host_script(dir);
    script.seqpacket = c.seqpacket;
    script.fname = c.reply;
    script.stream = bytes_of(std::vector<std::int16_t>(161, 0));
    const HostResult r = run_zuk(script);
    EXPECT_EQ(r.messages, analysis_messages());
    EXPECT_EQ(read_file(dir / kept), quiet_line("10"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{kept});
  }
}

// ---------------------------------------------------------------------------
// The command line

TEST(StartupSwitches, LaterSwitchOverridesEarlier) {
  // 401 samples. Window 20, step 10: frames at 10..40 (samples 2..401);
  // window 30 (n = 240), step 15: at 15 and 30; step 5: at 10, 15, .., 40.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> times;
  };
  const std::vector<std::string> default_times = {"10", "20", "30", "40"};
  const Case cases[] = {
      {{}, default_times},
      {{"/W:30"}, {"15", "30"}},
      {{"/W:30", "/W:x"}, default_times},
      {{"/W:30", "/W:"}, default_times},
      {{"/W:30", "/W:0"}, default_times},
      {{"/W:30", "/w:20"}, {"15", "30"}},
      {{"/W:20", "/W:30"}, {"15", "30"}},
      {{"/T:5"}, {"10", "15", "20", "25", "30", "35", "40"}},
      {{"/T:5", "/T:10"}, default_times},
      {{"/T:10", "/T:5"}, {"10", "15", "20", "25", "30", "35", "40"}},
      {{"/T:5", "/W:x", "/T:abc"}, default_times},
      {{"/X:30", "/W", "/", "/W:30"}, {"15", "30"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    HostScript script = host_script(dir, c.args);
    script.stream = bytes_of(noise(401, 6, 1000));
    const HostResult r = run_zuk(script);
    EXPECT_EQ(r.messages, analysis_messages());
    EXPECT_EQ(frame_times(read_file(dir / "result.txt")), c.times);
  }
}

TEST(StartupSwitches, OnlyTheWholeSlashCCalibrates) {
  // The analysis run looks for the calibration file and, not finding it,
  // sends the alert pair; the calibration run writes it.
  struct Case {
    std::vector<std::string> args;
    bool calibrates;
  };
  const Case cases[] = {
      {{"/C", "cal.txt"}, true}, {{"cal.txt", "/W:20", "/C"}, true},     {{"/C", "/C", "cal.txt"}, true},
      {{"/c", "cal.txt"}, false}, {{"/Cx", "cal.txt"}, false}, {{"/C:", "cal.txt"}, false},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    TempDir dir;
    HostScript script = host_script(dir, c.args);
    script.stream = bytes_of(noise(161, 7, 1000));
    const HostResult r = run_zuk(script);
    if (c.calibrates) {
      EXPECT_EQ(r.messages, analysis_messages());
      EXPECT_EQ(split_lines(read_file(dir / "cal.txt")).size(), 513u);
    } else {
      EXPECT_EQ(r.messages, plus(start_messages(), {"alert_msg=Cal file cal.txt", "alert_ack=not_found"}));
      EXPECT_FALSE(fs::exists(dir / "cal.txt"));
    }
    EXPECT_FALSE(fs::exists(dir / "result.txt"));
  }
}

TEST(StartupSwitches, LaterNameIsTheCalibrationFile) {
  TempDir dir;
  HostScript script = host_script(dir, {"first.txt", "/C", "second.txt"});
  script.stream = bytes_of(noise(161, 8, 1000));
  run_zuk(script);
  EXPECT_FALSE(fs::exists(dir / "first.txt"));
  EXPECT_EQ(split_lines(read_file(dir / "second.txt")).size(), 513u);
}

// ---------------------------------------------------------------------------
// Runtime errors of start-up

TEST(StartupErrors, ValuesBeyondTheDoublesAreReported) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* sample_ms;
    const char* start_ms;
    const char* scale;
    const char* last_query;  // the error comes right after its reply
    const char* report;
  };
  const Case cases[] = {
      {"sample_ms reply", {}, "1e400", "0", "1", "sample_ms?", "error_cmd= code = 205 addr = 0001:0001"},
      {"start_ms reply", {}, "0.125", "-1e400", "1", "start_ms?", "error_cmd= code = 205 addr = 0001:0001"},
      {"sqrt 2 times scale", {}, "0.125", "0", "1.3e308", "scale?", "error_cmd= code = 205 addr = 0001:0003"},
      {"window switch", {"/W:1e4000"}, "0.125", "0", "1", "sname?", "error_cmd= code = 205 addr = 0001:0002"},
      {"step switch", {"/T:-1e309"}, "0.125", "0", "1", "sname?", "error_cmd= code = 205 addr = 0001:0002"},
      {"sample_ms 0", {}, "0", "0", "1", "sname?", "error_cmd= code = 200 addr = 0001:0004"},
      {"half the sampling rate", {}, "1e-320", "0", "1", "sname?", "error_cmd= code = 205 addr = 0001:0005"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostScript script = host_script(dir, c.args);
    script.sample_ms = c.sample_ms;
    script.start_ms = c.start_ms;
    script.scale = c.scale;
    script.close_stdin_after = c.last_query;
    const HostResult r = run_zuk(script);
    std::vector<std::string> expected = start_messages();
    while (expected.back() != c.last_query) expected.pop_back();
    expected.push_back(ZERO_EXCHANGE);
    expected.push_back(c.report);
    EXPECT_EQ(r.messages, expected);
    EXPECT_EQ(r.output, joined(expected));
    EXPECT_TRUE(r.zero_bytes_before_report);
    EXPECT_FALSE(fs::exists(dir / "result.txt"));
  }
}

TEST(StartupErrors, ExitReportReadTakesWhatTheHostSends) {
  // zuk reads up to 3 bytes before its zero bytes and report. Whatever the
  // host has sent ends that read at once: the run is over long before the
  // read's own bound (3 s) and the host's limit here (2.5 s).
  struct Case {
    const char* name;
    bool seqpacket;
    std::string scale;
    std::string exchange;
  };
  const Case cases[] = {
      {"a packet of 8 bytes", true, "1.3e308", "abcdefgh"},
      {"a packet of 1 byte", true, "1.3e308", "a"},
      // 121 blanks and 1.3e308 are the 128 bytes of the reply; "xyz" waits in
      // the pipe.
      {"bytes behind the reply", false, std::string(121, ' ') + "1.3e308xyz", ""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostScript script = host_script(dir);
    script.seqpacket = c.seqpacket;
    script.scale = c.scale;
    script.exchange_bytes = c.exchange;
    script.exchange_after = c.exchange.empty() ? "" : "scale?";
    script.timeout_ms = 2500;
    const HostResult r = run_zuk(script);
    EXPECT_EQ(r.output, joined({"extension=ZUK", "leader", "input", "sample_ms?", "start_ms?", "scale?",
                                ZERO_EXCHANGE, "error_cmd= code = 205 addr = 0001:0003"}));
  }
}

TEST(StartupErrors, ErrorDuringTheStreamReadsFromTheStream) {
  // sqrt 2 * 1e39 fits a double but not the single the level takes: the
  // first frame fails, and the report's read takes bytes of the stream.
  TempDir dir;
  HostScript script = host_script(dir);
  script.scale = "1e39";
  script.stream = bytes_of(noise(100000, 9, 1000));
  script.timeout_ms = 2500;
  const HostResult r = run_zuk(script);
  EXPECT_EQ(r.messages, plus(analysis_messages(), {ZERO_EXCHANGE, "error_cmd= code = 205 addr = 0002:0006"}));
  EXPECT_LT(r.stream_bytes_written, script.stream.size());
  EXPECT_EQ(read_file(dir / "result.txt"), "");
}

}  // namespace
}  // namespace zuk::blackbox
