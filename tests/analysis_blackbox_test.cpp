// The analysis run seen from outside: the real zuk binary, driven over real
// pipes by the stand-in host, its result lines compared byte for byte.
//
// Unless a test says otherwise: 8 kHz (sample_ms 0.125), 160-sample frames
// every 10 ms, scale 1, label s1, result file "result.txt" in a scratch
// folder that is also zuk's working folder (so a calibration file is passed
// by a relative name: every parameter starting with "/" is a switch).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/analysis_support.h"
#include "tools/standin/standin_host.h"

namespace zuk::analysis_test {
namespace {

using standin::HostResult;
using standin::HostScript;
using standin::ZERO_EXCHANGE;

std::string eight_zeros() {
  std::string text;
  for (int i = 0; i < 8; ++i) text += "\t0.000";
  return text;
}

std::vector<std::string> with(std::vector<std::string> messages, const std::vector<std::string>& more) {
  messages.insert(messages.end(), more.begin(), more.end());
  return messages;
}

std::string concatenated(const std::vector<std::string>& messages) {
  std::string text;
  for (const std::string& m : messages) text += m;
  return text;
}

// One frame at 40 ms: start_ms 30, the pre-roll skips the grid time 30,
// and 161 samples hold exactly the frame at 40 and the sample before it.
HostScript one_frame_at_40(const ScratchFolder& dir, std::int16_t value) {
  HostScript script = analysis_script(dir.path());
  script.start_ms = "30";
  script.stream = stream_of(std::vector<std::int16_t>(161, value));
  return script;
}

// ---------------------------------------------------------------------------
// Line layout

TEST(AnalysisLines, QuietLineAt40WithLabelS1) {
  ScratchFolder dir;
  const std::string expected = "40\t0.000\t0.000\t0.000\t0.000\t0.000\t0.000\t0.000\t0.000 t= 40 s1\r\n";
  EXPECT_EQ(result_of(one_frame_at_40(dir, 0)), expected);

  // The same frame as the fourth of a zero stream started at 0.
  HostScript from_zero = analysis_script(dir.path());
  from_zero.stream = stream_of(std::vector<std::int16_t>(401, 0));
  EXPECT_EQ(result_of(from_zero), quiet_line("10", " 10", "s1") + quiet_line("20", " 20", "s1") +
                                      quiet_line("30", " 30", "s1") + expected);
}

TEST(AnalysisLines, FrameTimeStandsTwiceRoundedTheSameWay) {
  struct Case {
    const char* start_ms;  // the frame lies one step (10 ms) later
    const char* time;
    const char* padded;
  };
  const Case cases[] = {
      {"-5", "5", "  5"},     {"1224", "1234", "1234"},
      {"2.4", "12", " 12"},   {"-9.5", "1", "  1"},  // 0.5 rounds up in magnitude
      {"89.5", "100", "100"},                        // a carry adds a digit
      {"-10", "0", "  0"},
  };
  ScratchFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start_ms);
    HostScript script = analysis_script(dir.path());
    script.start_ms = c.start_ms;
    script.stream = stream_of(std::vector<std::int16_t>(161, 0));
    EXPECT_EQ(result_of(script), quiet_line(c.time, c.padded, "s1"));
  }
  // A loud line carries the same tail.
  HostScript loud = analysis_script(dir.path());
  loud.start_ms = "1224";
  loud.stream = stream_of(white_noise(161, 1, 1000));
  const std::vector<std::string> lines = split_lines(result_of(loud));
  ASSERT_EQ(lines.size(), 1u);
  const ResultLine line = parse_line(lines[0]);
  EXPECT_EQ(line.time, "1234");
  EXPECT_EQ(line.values.size(), 9u);
  EXPECT_EQ(line.tail, " t=1234 s1\r\n");
}

TEST(AnalysisLines, ConstantLoudFrameHasLevelAndZeroMoments) {
  // Every sample 100, the one before the frame too: level 43.0103 dB, but
  // the pre-emphasised frame is all 0, so no weights and no NaN.
  ScratchFolder dir;
  EXPECT_EQ(result_of(one_frame_at_40(dir, 100)), "40\t43.0" + eight_zeros() + " t= 40 s1\r\n");
}

TEST(AnalysisLines, LabelIsWrittenByteForByte) {
  ScratchFolder dir;
  HostScript script = analysis_script(dir.path());
  std::vector<std::int16_t> samples = white_noise(401, 2, 800);
  std::fill(samples.begin(), samples.begin() + 200, std::int16_t{0});  // a quiet line first
  script.stream = stream_of(samples);
  script.sname = "REF";
  const std::string reference = result_of(script);
  const std::vector<ResultLine> lines = parse_lines(reference);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].values.size(), 8u);
  EXPECT_EQ(lines[3].values.size(), 9u);

  struct Case {
    std::string sname;
    bool seqpacket;  // a pipe cannot carry an empty reply
  };
  const Case cases[] = {
      {"s1\r\n", false},          // the host's line end stays, in front of ours
      {"", true},                 // the line ends in the blank and the line end
      {"a\tb \xe9\x01z", false},  // any bytes, unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.sname));
    script.sname = c.sname;
    script.seqpacket = c.seqpacket;
    std::string expected = reference;
    for (std::size_t at = 0; (at = expected.find(" REF\r\n", at)) != std::string::npos;) {
      expected.replace(at, 6, " " + c.sname + "\r\n");
      at += c.sname.size() + 3;
    }
    EXPECT_EQ(result_of(script), expected);
  }
  HostScript empty = one_frame_at_40(dir, 0);
  empty.sname = "";
  empty.seqpacket = true;
  EXPECT_EQ(result_of(empty), "40" + eight_zeros() + " t= 40 \r\n");
}

TEST(AnalysisLines, EmptyFnameWritesTheLinesToStdoutBehindTheStreamStart) {
  ScratchFolder dir;
  HostScript to_file = analysis_script(dir.path());
  std::vector<std::int16_t> samples = white_noise(2000, 3, 3000);
  std::fill(samples.begin() + 500, samples.begin() + 900, std::int16_t{0});
  to_file.stream = stream_of(samples);
  const std::string file_lines = result_of(to_file);
  ASSERT_GT(split_lines(file_lines).size(), 20u);

  HostScript to_stdout = to_file;
  to_stdout.fname = "";
  to_stdout.seqpacket = true;
  to_stdout.working_dir = (dir / "elsewhere").string();
  fs::create_directory(to_stdout.working_dir);
  const HostResult r = run_clean(to_stdout);
  EXPECT_EQ(r.messages, with(start_messages(), {"initiate_binary_IO"}));
  EXPECT_EQ(r.output, concatenated(r.messages) + file_lines);
  EXPECT_TRUE(fs::is_empty(to_stdout.working_dir));
}

// ---------------------------------------------------------------------------
// The level gate

// The level zuk measures for a frame whose samples (and the one before) are
// all 1, given the host's scale text: the reply becomes a double, sqrt(2)
// times it (extended) is stored as a double, and that rounded to single is
// the level's factor a. The sum of squares is n and the mean square 1, so
// the level is 10 ln(a a) / ln 10, rounded to single once.
float level_of_unit_frame(const std::string& scale_text) {
  const auto scale = static_cast<double>(std::strtold(scale_text.c_str(), nullptr));
  const auto a = static_cast<float>(static_cast<double>(sqrtl(2.0L) * scale));
  const long double mean_power = static_cast<long double>(a) * a;
  return static_cast<float>(10.0L * logl(mean_power) / logl(10.0L));
}

// A scale text that gives the amplitude factor a: %.17g of the double
// nearest a / sqrt(2), which every correct parser reads as that double.
std::string scale_text_for(float a) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", static_cast<double>(static_cast<long double>(a) / sqrtl(2.0L)));
  return text;
}

TEST(AnalysisGate, MinusEightyIsQuietAndAnythingAboveIsLoud) {
  // Factors a near 1e-4 give levels near -80 dB; singles next to each other
  // move the level by about 1e-6 dB, less than a single step at 80
  // (7.6e-6), so some give exactly -80.0f and the next ones the single above.
  std::string at_gate, just_above;
  for (float a = std::nextafter(1e-4f, 0.0f), end = 1.00002e-4f; a < end && just_above.empty();
       a = std::nextafter(a, 1.0f)) {
    const std::string text = scale_text_for(a);
    const float level = level_of_unit_frame(text);
    if (level == -80.0f && at_gate.empty()) at_gate = text;
    if (level > -80.0f && !at_gate.empty()) just_above = text;
  }
  ASSERT_FALSE(at_gate.empty());
  ASSERT_FALSE(just_above.empty());
  ASSERT_LT(level_of_unit_frame(just_above), -79.99f);
  const std::string near_79_9 = scale_text_for(std::pow(10.0f, -79.9f / 20.0f));
  ASSERT_GT(level_of_unit_frame(near_79_9), -79.95f);
  ASSERT_LT(level_of_unit_frame(near_79_9), -79.85f);

  struct Case {
    std::string scale;
    std::string line;
  };
  const std::string tail = " t= 40 s1\r\n";
  const Case cases[] = {
      {at_gate, "40" + eight_zeros() + tail},            // exactly -80.0: quiet
      {just_above, "40\t-80.0" + eight_zeros() + tail},  // one single above: loud
      {near_79_9, "40\t-79.9" + eight_zeros() + tail},
  };
  ScratchFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE("scale " + c.scale);
    HostScript script = one_frame_at_40(dir, 1);
    script.scale = c.scale;
    EXPECT_EQ(result_of(script), c.line);
  }
}

// ---------------------------------------------------------------------------
// The bin range of the moments

std::vector<ResultLine> loud_lines(const HostScript& script) {
  std::vector<ResultLine> lines = parse_lines(result_of(script));
  for (const ResultLine& line : lines) EXPECT_EQ(line.values.size(), 9u) << line.time;
  return lines;
}

bool only_zero_moments(const ResultLine& line) {
  if (line.values.size() != 9) return false;
  for (std::size_t i = 1; i < 9; ++i) {
    if (line.values[i] != "0.000") return false;
  }
  return true;
}

TEST(AnalysisBinRange, LowAboveHighAtTenKilohertzGivesOnlyTheLevel) {
  // sample_ms 0.1: lo_bin Round(1024 * 3 * 0.1) = 307, hi_bin 102.
  ScratchFolder dir;
  HostScript script = analysis_script(dir.path());
  script.sample_ms = "0.1";
  script.args = {"/W:20", "/T:10", "/I:3", "/F:1"};
  script.stream = stream_of(white_noise(1501, 4, 2000));
  const std::vector<ResultLine> lines = loud_lines(script);
  ASSERT_EQ(lines.size(), 14u);  // 200-sample frames every 100 samples
  for (const ResultLine& line : lines) {
    EXPECT_TRUE(only_zero_moments(line)) << line.time;
    EXPECT_NE(line.values[0], "0.000");
  }
}

// The nine lines of a noise stream (all loud) with the given switches added.
std::string noise_lines(const ScratchFolder& dir, std::vector<std::string> switches) {
  HostScript script = analysis_script(dir.path());
  script.args.insert(script.args.end(), switches.begin(), switches.end());
  script.stream = stream_of(white_noise(801, 5, 3000));
  return result_of(script);
}

TEST(AnalysisBinRange, HugeLimitsSaturate) {
  ScratchFolder dir;
  const std::string by_default = noise_lines(dir, {});
  ASSERT_EQ(split_lines(by_default).size(), 9u);
  // Limits that land beyond the ends are clamped to 1..511.
  EXPECT_EQ(noise_lines(dir, {"/F:1e30"}), by_default);
  EXPECT_EQ(noise_lines(dir, {"/F:40"}), by_default);  // ten times half the sampling rate
  EXPECT_EQ(noise_lines(dir, {"/I:-1e30"}), by_default);
  EXPECT_EQ(noise_lines(dir, {"/I:-1"}), by_default);
  EXPECT_EQ(noise_lines(dir, {"/I:0.001", "/F:3.99"}), by_default);  // bins 0 and 511 by rounding
  // ... while limits inside the band do change the moments.
  EXPECT_NE(noise_lines(dir, {"/F:3.9"}), by_default);
  EXPECT_NE(noise_lines(dir, {"/I:0.02"}), by_default);  // bin 3

  for (const std::vector<std::string>& empty :
       {std::vector<std::string>{"/I:1e30"}, {"/I:4"}, {"/F:0.003"}, {"/I:2", "/F:1.9"}}) {
    SCOPED_TRACE(empty.back());
    const std::vector<ResultLine> lines = parse_lines(noise_lines(dir, empty));
    ASSERT_EQ(lines.size(), 9u);
    for (const ResultLine& line : lines) EXPECT_TRUE(only_zero_moments(line)) << line.time;
  }
}

long double bark_of(long double khz) {
  const long double r = khz / 7.5L;
  return 13.0L * atanl(0.76L * khz) + 3.5L * atanl(r * r);
}

TEST(AnalysisBinRange, OneBinRangeReportsThatBinsFrequency) {
  // At 8 kHz bin k lies at k / 128 kHz; a bound is Round(128 * limit), a half
  // going to the even neighbour.
  struct Case {
    const char* low;
    const char* high;
    const char* khz;      // the bin's frequency, written
    long double bin_khz;  // for its Bark value
  };
  const Case cases[] = {
      {"/I:0.80078125", "/F:0.80078125", "0.797", 0.796875L},  // 102.5 -> 102
      {"/I:0.80859375", "/F:0.80859375", "0.813", 0.8125L},    // 103.5 -> 104
      {"/I:3.9921875", "/F:1e30", "3.992", 3.9921875L},        // 511 alone
      {"/I:0.5", "/F:0.5", "0.500", 0.5L},                     // 64
  };
  ScratchFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.low);
    const std::vector<ResultLine> lines = parse_lines(noise_lines(dir, {c.low, c.high}));
    ASSERT_EQ(lines.size(), 9u);
    for (const ResultLine& line : lines) {
      ASSERT_EQ(line.values.size(), 9u);
      EXPECT_EQ(line.values[1], c.khz);
      EXPECT_NEAR(std::strtod(line.values[5].c_str(), nullptr), static_cast<double>(bark_of(c.bin_khz)),
                  0.001);
      for (std::size_t i : {2u, 3u, 4u, 6u}) EXPECT_EQ(line.values[i], "0.000") << i;
      // On the Bark axis the weight power * step is not rounded before it is
      // divided by its single sum, so the lone weight is 1 or the single just
      // below it. Below 1, the centroid may land one single below the bin's
      // value: a deviation of about 1e-7 whose skewness is w (1.000) and
      // kurtosis 1 / w - 3 (-2.000), with the sd still 0.000.
      const bool exact = line.values[7] == "0.000" && line.values[8] == "0.000";
      const bool below = line.values[7] == "1.000" && line.values[8] == "-2.000";
      EXPECT_TRUE(exact || below) << line.values[7] << " " << line.values[8];
    }
  }
}

// ---------------------------------------------------------------------------
// The result file

TEST(AnalysisResultFile, EmptyStreamGivesAnEmptyFile) {
  ScratchFolder dir;
  write_file(dir / "result.txt", "old contents\r\n");
  HostScript script = analysis_script(dir.path());
  const HostResult r = run_clean(script);
  EXPECT_EQ(r.messages, with(start_messages(), {"initiate_binary_IO"}));
  EXPECT_TRUE(fs::exists(dir / "result.txt"));
  EXPECT_EQ(fs::file_size(dir / "result.txt"), 0u);
}

TEST(AnalysisResultFile, CreatedBeforeTheStreamIsRequested) {
  ScratchFolder dir;
  HostScript script = analysis_script(dir.path());
  script.fname = "missing/result.txt";
  script.close_stdin_after = "sname?";
  script.stream = stream_of(white_noise(401, 6, 1000));
  const HostResult r = standin::run_host(script);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.messages, with(start_messages(), {ZERO_EXCHANGE, "error_cmd= code = 3 addr = 0004:0005"}));
  EXPECT_EQ(r.stream_bytes_written, 0u);
}

TEST(AnalysisResultFile, FullDiskIsError101) {
  ScratchFolder dir;
  HostScript script = analysis_script(dir.path());
  script.fname = "/dev/full";
  script.stream = stream_of(white_noise(401, 6, 1000));
  const HostResult r = standin::run_host(script);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.messages, with(start_messages(), {"initiate_binary_IO", ZERO_EXCHANGE,
                                                "error_cmd= code = 101 addr = 0004:0006"}));
}

// ---------------------------------------------------------------------------
// The calibration file

TEST(AnalysisCalibrationFile, MissingFileGivesTheAlertPairAndNothingElse) {
  ScratchFolder dir;
  HostScript script = analysis_script(dir.path());
  script.args.push_back("no_such_cal.txt");
  script.stream = stream_of(white_noise(401, 7, 1000));
  const HostResult r = run_clean(script);
  const std::vector<std::string> expected =
      with(start_messages(), {"alert_msg=Cal file no_such_cal.txt", "alert_ack=not_found"});
  EXPECT_EQ(r.messages, expected);
  EXPECT_EQ(r.output, concatenated(expected));
  EXPECT_EQ(r.stream_bytes_written, 0u);
  EXPECT_FALSE(fs::exists(dir / "result.txt"));
}

TEST(AnalysisCalibrationFile, BadValueStopsTheRunBeforeTheResultFile) {
  const std::string good = "100\r\n2.5\r\n";
  struct Case {
    std::string third_line;
    const char* report;
  };
  const std::string digits64 = "1." + std::string(62, '0');  // 64 bytes
  const Case cases[] = {
      {"abc", "error_cmd= code = 106 addr = 0004:0002"},
      {"1,5", "error_cmd= code = 106 addr = 0004:0002"},
      {"12.5x", "error_cmd= code = 106 addr = 0004:0002"},
      {"1e", "error_cmd= code = 106 addr = 0004:0002"},
      {digits64.substr(0, 63) + "x", "error_cmd= code = 106 addr = 0004:0002"},  // x is byte 64
      {"1e39", "error_cmd= code = 205 addr = 0004:0003"},
      {"-3.5E+38", "error_cmd= code = 205 addr = 0004:0003"},
  };
  ScratchFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.third_line);
    write_file(dir / "cal.txt", good + c.third_line + "\r\n4\r\n");
    HostScript script = analysis_script(dir.path());
    script.args.push_back("cal.txt");
    script.close_stdin_after = "sname?";
    const HostResult r = standin::run_host(script);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.messages, with(start_messages(), {ZERO_EXCHANGE, c.report}));
    EXPECT_FALSE(fs::exists(dir / "result.txt"));
  }
}

// The calibration values of the reading tests: integers of the size of
// this signal's bin powers, varied from bin to bin so that a value landing
// in the wrong bin changes the moments.
std::vector<long> cal_values(std::size_t count) {
  std::vector<long> v(count);
  for (std::size_t i = 0; i < count; ++i) v[i] = 1500 * static_cast<long>((i * 37) % 11);
  return v;
}

// The same values in the form the calibration run writes: one per line,
// CR LF, 513 lines, missing bins as 0.
std::string canonical(std::vector<long> values) {
  values.resize(513, 0);
  std::string text;
  for (long v : values) text += std::to_string(v) + "\r\n";
  return text;
}

class AnalysisCalibrationReading : public ::testing::Test {
 protected:
  // The lines for the noise stream with the calibration file `text`
  // (empty optional: no calibration file).
  std::string lines_with(const std::optional<std::string>& text) {
    HostScript script = analysis_script(dir_.path());
    if (text) {
      write_file(dir_ / "cal.txt", *text);
      script.args.push_back("cal.txt");
    }
    script.stream = stream_of(white_noise(801, 8, 1000));
    return result_of(script);
  }

  ScratchFolder dir_;
};

TEST_F(AnalysisCalibrationReading, ValuesLandInTheirBins) {
  const std::vector<long> all = cal_values(513);
  const std::string without = lines_with(std::nullopt);
  const std::string full = lines_with(canonical(all));
  ASSERT_EQ(split_lines(full).size(), 9u);
  ASSERT_NE(full, without);  // the values matter ...
  std::vector<long> shifted(all.begin() + 1, all.end());
  ASSERT_NE(lines_with(canonical(shifted)), full);  // ... and so does their bin

  auto each_line = [&](std::size_t count, auto line_of) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += line_of(i, std::to_string(all[i % 513]));
    return text;
  };
  struct Case {
    const char* name;
    std::string file;
    std::vector<long> values;  // what the bins must hold
  };
  const Case cases[] = {
      {"fewer than 513 values", each_line(300, [](std::size_t, std::string v) { return v + "\r\n"; }),
       cal_values(300)},
      {"blank lines use no bin",
       each_line(513,
                 [](std::size_t i, std::string v) { return (i % 3 == 0 ? "\r\n \t\r\n" : "") + v + "\r\n"; }),
       all},
      {"a second number is ignored",
       each_line(513, [](std::size_t, std::string v) { return v + " 99999\t5\r\n"; }), all},
      {"blanks and control bytes before a value",
       each_line(513, [](std::size_t, std::string v) { return " \t\x01\x1f" + v + "\r\n"; }), all},
      {"CR alone ends a line", each_line(513, [](std::size_t, std::string v) { return v + "\r"; }), all},
      {"LF alone does not end a line",
       each_line(513, [](std::size_t, std::string v) { return v + "\n99999\r\n"; }), all},
      {"Ctrl-Z ends the file",
       each_line(200, [](std::size_t, std::string v) { return v + "\r\n"; }) + "\x1a" + "7\r\n8\r\n",
       cal_values(200)},
      {"Ctrl-Z behind a value",
       each_line(200, [](std::size_t, std::string v) { return v + "\r\n"; }) + "1234\x1a\r\n7\r\n8\r\n",
       [&] {
         std::vector<long> v = cal_values(200);
         v.push_back(1234);
         return v;
       }()},
      {"Ctrl-Z after blank lines",
       each_line(100, [](std::size_t, std::string v) { return v + "\r\n"; }) + "\r\n  \x1a" + "7\r\n",
       cal_values(100)},
      {"values after the 513th are never read",
       each_line(513, [](std::size_t, std::string v) { return v + "\r\n"; }) + "abc\r\n1e99\r\n", all},
      {"number forms",
       each_line(513,
                 [](std::size_t i, std::string v) {
                   const char* before[] = {"+", "", "", "0", ""};
                   const char* after[] = {"", ".", "e0", ".000", "E+00"};
                   return before[i % 5] + v + after[i % 5] + "\r\n";
                 }),
       all},
      {"a value of 64 bytes, the byte after it belongs to the rest of the line",
       each_line(513,
                 [](std::size_t, std::string v) { return std::string(64 - v.size(), '0') + v + "x\r\n"; }),
       all},
      {"no line end at the end", each_line(513, [](std::size_t, std::string v) { return v + "\r\n"; }) + "5",
       all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines_with(c.file), lines_with(canonical(c.values)));
  }
}

TEST_F(AnalysisCalibrationReading, FilesThatHoldNoWeightGiveTheLinesOfNoFile) {
  const std::string without = lines_with(std::nullopt);
  std::string lf_only;  // one long line: only its first value is read, into bin 0
  for (long v : cal_values(513)) lf_only += std::to_string(v + 1) + "\n";
  const std::string files[] = {
      canonical({}),  // 513 zeros
      "",
      "\x1a" + canonical(cal_values(513)),
      "   \r\n\r\n",
      "123456\r\n",  // bin 0 never enters the moments
      lf_only,
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(testing::PrintToString(file.substr(0, 20)));
    EXPECT_EQ(lines_with(file), without);
  }
}

// ---------------------------------------------------------------------------
// Calibration run, then analysis run with its file

TEST(AnalysisRoundTrip, CalibrationSpectrumIsSubtracted) {
  ScratchFolder dir;
  HostScript calibrate = analysis_script(dir.path());
  calibrate.args = {"/C", "/W:20", "/T:10", "noise_floor.txt"};
  calibrate.fname = "unused.txt";
  calibrate.stream = stream_of(white_noise(8000, 9, 2000));
  const HostResult cal = run_clean(calibrate);
  EXPECT_EQ(cal.messages, with(start_messages(), {"initiate_binary_IO"}));
  EXPECT_EQ(split_lines(read_file(dir / "noise_floor.txt")).size(), 513u);
  EXPECT_FALSE(fs::exists(dir / "unused.txt"));

  // The same kind of noise with a 2 kHz tone on top.
  std::vector<std::int16_t> noisy = white_noise(8000, 10, 2000);
  for (std::size_t i = 0; i < noisy.size(); ++i)
    noisy[i] = static_cast<std::int16_t>(
        noisy[i] + std::lround(3000 * std::sin(static_cast<double>(i) * std::numbers::pi / 2)));
  HostScript analyse = analysis_script(dir.path());
  analyse.stream = stream_of(noisy);
  const std::string plain = result_of(analyse);
  analyse.args.push_back("noise_floor.txt");
  const std::string subtracted = result_of(analyse);
  write_file(dir / "zeros.txt", canonical({}));
  analyse.args.back() = "zeros.txt";
  EXPECT_EQ(result_of(analyse), plain);

  const std::vector<ResultLine> a = parse_lines(plain), b = parse_lines(subtracted);
  ASSERT_GT(a.size(), 90u);
  ASSERT_EQ(b.size(), a.size());
  double off_plain = 0, off_subtracted = 0, sd_plain = 0, sd_subtracted = 0;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].values.size(), 9u);
    ASSERT_EQ(b[i].values.size(), 9u);
    EXPECT_EQ(b[i].time, a[i].time);
    EXPECT_EQ(b[i].values[0], a[i].values[0]);  // the level is measured before any subtraction
    EXPECT_EQ(b[i].tail, a[i].tail);
    if (a[i].values != b[i].values) ++differing;
    off_plain += std::fabs(std::strtod(a[i].values[1].c_str(), nullptr) - 2.0);
    off_subtracted += std::fabs(std::strtod(b[i].values[1].c_str(), nullptr) - 2.0);
    sd_plain += std::strtod(a[i].values[2].c_str(), nullptr);
    sd_subtracted += std::strtod(b[i].values[2].c_str(), nullptr);
  }
  EXPECT_EQ(differing, a.size());
  // Without the noise floor the tone stands out: the kHz centroid moves to
  // 2 kHz and the spread shrinks.
  EXPECT_LT(off_subtracted, 0.5 * off_plain);
  EXPECT_LT(sd_subtracted, 0.5 * sd_plain);
}

}  // namespace
}  // namespace zuk::analysis_test
