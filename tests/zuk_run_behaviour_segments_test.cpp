// Segment behaviours at their edges, through the real zuk-run: bounds on a
// frame window's edge, averages in short segments, points near the
// recording's ends, the calibration in an average, the channel measured,
// and where a bad TextGrid is reported.
//
// At 8 kHz with --window 20 --step 10 the frame at 10k ms holds samples
// 80k - 78 .. 80k + 81: its window spans (80k - 79) / 8000 s to 20 ms later.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runs/calibration_file.h"
#include "spectrum/bin_tables.h"
#include "spectrum/moments.h"
#include "spectrum/power.h"
#include "tests/support/zuk_run_csv.h"
#include "tests/support/zuk_run_support.h"
#include "tools/zuk_run/cli/analysis_options.h"

namespace {

using namespace zuk::zuk_run_support;
using zuk::test_support::split_lines;

constexpr int RATE = 8000;

// The seconds, as a user would type them, of sample period `periods`.
std::string seconds_at(long periods) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(periods) / RATE);
  return text;
}

class ZukRunSegmentEdges : public ZukRunTest {
 protected:
  std::string p(const std::string& name) const { return path(name).string(); }
  RunResult run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--window", "20", "--step", "10"});
    return run_zuk_run(args);
  }
};

TEST_F(ZukRunSegmentEdges, ABoundOnAWindowsEdgeKeepsThatFrame) {
  write_wav(path("rec.wav"), RATE, false, {loud_noise(RATE, 0.3, 1)});
  const std::vector<std::string> lines = split_lines(run({p("rec.wav")}).out);
  ASSERT_EQ(lines.size(), 28u);
  // Bounds in sample periods from the first sample; frame k's window is
  // 80k - 79 .. 80k + 81.
  struct Case {
    long from, to;
    std::vector<int> frames;
  };
  const Case cases[] = {
      {81, 241, {2}},                // exactly frame 2's window
      {161, 481, {3, 4, 5}},         // both bounds on edges
      {161, 480, {3, 4}},            // the end a period early
      {162, 481, {4, 5}},            // the start a period late
      {1, 161, {1}},                 // the first frame, from the first sample
      {2001, 2241, {26, 27}},        // the last frames of the recording
  };
  for (const Case& c : cases) {
    const std::string range = seconds_at(c.from) + ":" + seconds_at(c.to);
    SCOPED_TRACE(range);
    const RunResult r = run({"--range", range, "-o", "-", p("rec.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expected;
    for (const int k : c.frames) expected += lines[static_cast<std::size_t>(k) - 1];
    EXPECT_EQ(r.out, expected);
  }
}

// --windows K spreads K windows over the portion: the first at its start,
// the last at its end, evenly between (overlapping where it is short), each
// start the nearest sample, halves to even; none when the portion is
// shorter than one window.
TEST_F(ZukRunSegmentEdges, AnAverageSpreadsItsWindowsFromStartToEnd) {
  write_wav(path("rec.wav"), RATE, false, {loud_noise(RATE, 0.5, 2)});
  struct Case {
    long periods;               // the segment's length, from period 800
    std::vector<long> offsets;  // its windows' first samples less 1
    std::string note;
  };
  const Case cases[] = {
      {400, {800, 848, 896, 944, 992, 1040}, ""},    // two and a half windows: they overlap
      {479, {800, 864, 928, 991, 1055, 1119}, ""},   // steps of 63.8 periods, rounded
      {160, {800, 800, 800, 800, 800, 800}, ""},     // exactly one window: six times the same
      {159, {}, "no window fits in the measured part"},
      {2000, {800, 1168, 1536, 1904, 2272, 2640}, ""},
  };
  for (const Case& c : cases) {
    const std::string range = seconds_at(800) + ":" + seconds_at(800 + c.periods);
    SCOPED_TRACE(range);
    const RunResult r = run({"--range", range, "--measure", "average", "--portion", "0:1", "--summary",
                             p("sum.csv"), "--csv", "-o", p("w.csv"), p("rec.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Csv sum = csv_rows(read_file(path("sum.csv")));
    EXPECT_EQ(csv_cell(sum, 1, "n_frames"), std::to_string(c.offsets.size()));
    EXPECT_EQ(csv_cell(sum, 1, "note"), c.note);
    const Csv w = csv_rows(read_file(path("w.csv")));
    ASSERT_EQ(w.size(), c.offsets.size() + 1);
    for (std::size_t i = 1; i < w.size(); ++i) {
      EXPECT_EQ(std::stol(csv_cell(w, i, "first_sample")) - 1, c.offsets[i - 1]) << "window " << i;
    }
  }
}

TEST_F(ZukRunSegmentEdges, PointsWithoutAWholeWindowInTheRecordingGetANote) {
  write_wav(path("rec.wav"), RATE, false, {loud_noise(RATE, 0.5, 3)});
  const std::vector<std::string> lines = split_lines(run({p("rec.wav")}).out);
  ASSERT_EQ(lines.size(), 48u);
  // A point's window is centred on the sample nearest it: at t the frame's
  // first sample is 8000 t + 2 - 80 (counted from 1), and it also needs
  // the sample before it. Segments starting at 0 and 79 periods lack it;
  // at 80 periods it is the 10 ms frame.
  const RunResult r = run({"--range", "0:0.3", "--range", seconds_at(40) + ":0.3", "--range",
                           seconds_at(79) + ":0.3", "--range", seconds_at(80) + ":0.3", "--measure",
                           "points", "--at", "0", "--summary", p("sum.csv"), "-o", "-", p("rec.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, lines[0]);
  const Csv sum = csv_rows(read_file(path("sum.csv")));
  ASSERT_EQ(sum.size(), 5u);
  for (std::size_t row = 1; row <= 3; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(csv_cell(sum, row, "note").rfind("no whole window in the recording at 0", 0), 0u)
        << csv_cell(sum, row, "note");
    EXPECT_EQ(csv_cell(sum, row, "level_db_0"), "");
    EXPECT_EQ(csv_cell(sum, row, "n_frames"), "0");
  }
  EXPECT_EQ(csv_cell(sum, 4, "note"), "");
  EXPECT_EQ(csv_cell(sum, 4, "level_db_0") + "\t", lines[0].substr(3, csv_cell(sum, 4, "level_db_0").size() + 1));
}

TEST_F(ZukRunSegmentEdges, PointsOfASegmentPastTheEndAreProportionsOfItsAnnotation) {
  write_wav(path("rec.wav"), RATE, false, {loud_noise(RATE, 0.5, 4)});
  const std::vector<std::string> lines = split_lines(run({p("rec.wav")}).out);
  ASSERT_EQ(lines.size(), 48u);
  // 0.2..1.0 s: 0.25 of it is 0.4 s, the 400 ms frame (of the clipped
  // 0.2..0.5 s it would be 0.275 s); 0.5 of it, 0.6 s, is beyond the end.
  const RunResult r = run({"--range", "0.2:1.0", "--measure", "points", "--at", "0.25,0.5", "--summary",
                           p("sum.csv"), "-o", "-", p("rec.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, lines[39]);
  const Csv sum = csv_rows(read_file(path("sum.csv")));
  EXPECT_EQ(csv_cell(sum, 1, "n_frames"), "1");
  EXPECT_NE(csv_cell(sum, 1, "note").find("no whole window in the recording at 0.5"), std::string::npos)
      << csv_cell(sum, 1, "note");
}

TEST_F(ZukRunSegmentEdges, AnAverageWithACalibrationHasItSubtracted) {
  const std::vector<std::int16_t> samples = loud_noise(RATE, 1.0, 5);
  write_wav(path("rec.wav"), RATE, false, {samples});
  // A calibration of another shape (low-passed) and less power.
  write_wav(path("room.wav"), RATE, false, {loud_noise(RATE, 1.0, 6, 3000, true)});
  ASSERT_EQ(run({"--calibrate", p("room.cal"), p("room.wav")}).status, 0);
  const RunResult r = run({"--range", "0.2:0.6", "--measure", "average", "--windows", "5", "--cal", p("room.cal"),
                           "--summary", p("sum.csv"), "--csv", "-o", p("windows.csv"), p("rec.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Csv windows = csv_rows(read_file(path("windows.csv")));
  ASSERT_EQ(windows.size(), 6u);
  // The windows' own average, by zuk's calibration run over them laid end
  // to end (161 periods apart, with 81 zeros for the pre-roll's frames).
  std::vector<std::int16_t> excerpts(81, 0);
  for (std::size_t w = 1; w < windows.size(); ++w) {
    const long first = std::stol(csv_cell(windows, w, "first_sample"));
    excerpts.insert(excerpts.end(), samples.begin() + (first - 2), samples.begin() + (first + 159));
  }
  write_wav(path("excerpts.wav"), RATE, false, {excerpts});
  ASSERT_EQ(run_zuk_run({"--window", "20", "--step", "20.125", "--calibrate", p("avg.cal"), p("excerpts.wav")}).status, 0);

  zuk::PowerSpectrum average{}, room{};
  ASSERT_TRUE(zuk::load_calibration(p("avg.cal"), average.power));
  ASSERT_TRUE(zuk::load_calibration(p("room.cal"), room.power));
  zuk::zuk_run::Options o;
  o.window_ms = "20";
  o.step_ms = "10";
  const zuk::Settings s = zuk::zuk_run::settle_settings(o, RATE).zuk;
  const auto tables = std::make_unique<zuk::BinTables>();
  zuk::build_bin_tables(*tables, 512, s.sample_ms);
  const zuk::BinRange bins = zuk::bin_range(s, 512);
  const auto centroid_and_sd = [&](int sign) {
    zuk::PowerSpectrum p{};
    for (int k = 0; k <= 512; ++k) p.power[k] = average.power[k] + static_cast<float>(sign) * room.power[k];
    const zuk::MomentSet khz = zuk::finish_moments(zuk::moments_khz(p, bins.lo_bin, bins.hi_bin, *tables));
    return std::pair<double, double>{khz.centroid, khz.sd};
  };
  const auto [centroid, sd] = centroid_and_sd(-1);
  const double added_centroid = centroid_and_sd(+1).first;
  ASSERT_GT(std::fabs(centroid - added_centroid), 0.05);  // the case tells the two apart
  const Csv sum = csv_rows(read_file(path("sum.csv")));
  EXPECT_EQ(csv_cell(sum, 1, "n_frames"), "5");
  EXPECT_NEAR(std::stod(csv_cell(sum, 1, "khz_centroid")), centroid, 0.002);
  EXPECT_NEAR(std::stod(csv_cell(sum, 1, "khz_sd")), sd, 0.002);
}

TEST_F(ZukRunSegmentEdges, PointsAndAveragesMeasureTheChannelAsked) {
  const std::vector<std::int16_t> left = loud_noise(RATE, 0.5, 7), right = loud_noise(RATE, 0.5, 8, 3000, true);
  write_wav(path("stereo.wav"), RATE, false, {left, right});
  write_wav(path("right.wav"), RATE, false, {right});
  write_wav(path("left.wav"), RATE, false, {left});
  for (const char* measure : {"points", "average"}) {
    SCOPED_TRACE(measure);
    // The summary's cells after the recording's, and the lines.
    const auto measured = [&](const std::vector<std::string>& source) {
      std::vector<std::string> args = {"--range", "0.1:0.4", "--measure", measure, "--label", "x",
                                       "--summary", p("sum.csv"), "-o", "-"};
      args.insert(args.end(), source.begin(), source.end());
      const RunResult r = run(args);
      EXPECT_EQ(r.status, 0) << r.err;
      std::vector<std::string> row = csv_rows(read_file(path("sum.csv"))).at(1);
      row.erase(row.begin());
      return std::pair{row, r.out};
    };
    const auto second = measured({"--channel", "2", p("stereo.wav")});
    EXPECT_EQ(second, measured({p("right.wav")}));
    EXPECT_NE(second, measured({p("left.wav")}));
    EXPECT_FALSE(second.second.empty());
  }
}

// A TextGrid in the long text format with one interval tier and the
// intervals 0..0.2 "s" and 0.2..0.5 "a" (xmax of interval 1 on line 17,
// interval 2's xmin on line 20).
std::string long_grid() {
  return "File type = \"ooTextFile\"\nObject class = \"TextGrid\"\n\nxmin = 0\nxmax = 0.5\ntiers? <exists>\n"
         "size = 1\nitem []:\n item [1]:\n  class = \"IntervalTier\"\n  name = \"phones\"\n  xmin = 0\n"
         "  xmax = 0.5\n  intervals: size = 2\n  intervals [1]:\n   xmin = 0\n   xmax = 0.2\n   text = \"s\"\n"
         "  intervals [2]:\n   xmin = 0.2\n   xmax = 0.5\n   text = \"a\"\n";
}

// The same in the short format (interval 1's xmax on line 14, interval
// 2's xmin on line 16).
std::string short_grid() {
  return "File type = \"ooTextFile\"\nObject class = \"TextGrid\"\n\n0\n0.5\n<exists>\n1\n\"IntervalTier\"\n"
         "\"phones\"\n0\n0.5\n2\n0\n0.2\n\"s\"\n0.2\n0.5\n\"a\"\n";
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

std::string crlf(const std::string& text) {
  std::string out;
  for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// UTF-16 with its byte-order mark, of ASCII text in which "~" stands for
// the code unit `tilde` (a surrogate on its own, say).
std::string utf16(const std::string& text, bool big_endian, std::uint16_t tilde = '~') {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char c : text) {
    const std::uint16_t unit = c == '~' ? tilde : static_cast<std::uint16_t>(c);
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return out;
}

TEST_F(ZukRunSegmentEdges, BadTextGridsAreReportedAtTheirLine) {
  write_wav(path("rec.wav"), RATE, false, {loud_noise(RATE, 0.5, 9)});
  const std::string bad_long = replaced(long_grid(), "   xmax = 0.2\n", "   xmax = x\n");
  const std::string bad_short = replaced(short_grid(), "0.2\n\"s\"", "x\n\"s\"");
  const std::string not_a_number = ": expected a number (the xmax of interval 1 of tier 1), found \"x\"";
  const std::string zero_long = replaced(long_grid(), "xmin = 0.2\n   xmax = 0.5", "xmin = 0.2\n   xmax = 0.2");
  const std::string zero_short = replaced(short_grid(), "0.2\n0.5\n\"a\"", "0.2\n0.2\n\"a\"");
  // A surrogate on its own in the label of interval 1 (line 18) or 2 (22).
  const std::string first_label = replaced(long_grid(), "\"s\"", "\"s~\"");
  const std::string second_label = replaced(long_grid(), "\"a\"", "\"~a\"");
  const std::string no_low = ": broken UTF-16 (a high surrogate without its low half)";
  const std::string no_high = ": broken UTF-16 (a low surrogate on its own)";
  const std::string zero = ": interval 2 \"a\" starts at 0.2 s, not before its end at 0.2 s";
  struct Case {
    std::string name, bytes;
    int line;
    std::string message;
  };
  const Case cases[] = {
      {"utf-8", bad_long, 17, not_a_number},
      {"utf-16 little-endian", utf16(bad_long, false), 17, not_a_number},
      {"utf-16 big-endian", utf16(bad_long, true), 17, not_a_number},
      {"utf-16 with CR LF", utf16(crlf(bad_long), false), 17, not_a_number},
      {"utf-16 short format", utf16(bad_short, true), 14, not_a_number},
      {"a high surrogate alone", utf16(first_label, false, 0xD835), 18, no_low},
      {"a low surrogate alone", utf16(first_label, true, 0xDC60), 18, no_high},
      {"a high surrogate alone, CR LF", utf16(crlf(second_label), true, 0xD835), 22, no_low},
      {"a low surrogate alone, CR LF", utf16(crlf(second_label), false, 0xDC60), 22, no_high},
      {"zero-length interval", zero_long, 20, zero},
      {"zero-length interval, short format", zero_short, 16, zero},
      {"zero-length interval, utf-16", utf16(crlf(zero_long), false), 20, zero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path("bad.TextGrid"), c.bytes);
    const RunResult r = run({"--textgrid", p("bad.TextGrid"), "--summary", p("sum.csv"), p("rec.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(p("bad.TextGrid") + ":" + std::to_string(c.line) + c.message), std::string::npos) << r.err;
  }
}

}  // namespace
