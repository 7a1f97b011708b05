// zuk-run measuring segments, as a user runs it: recordings and
// annotations written by the tests, zuk-run started on them, and what it
// prints compared with zuk's own lines for the whole recording.
//
// The recordings are at 8 kHz with --window 20 --step 10: the frame at
// 10k ms (k = 1, 2, ...) holds samples 80k - 78 .. 80k + 81, so its window
// spans (80k - 79) / 8000 s to 20 ms later, and its centre, sample 80k + 1,
// stands at exactly 10k ms.
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/zuk_run_support.h"
#include "runs/analysis_run.h"
#include "runs/calibration_file.h"
#include "spectrum/bin_tables.h"
#include "spectrum/moments.h"
#include "spectrum/power.h"
#include "measure/segments/segment_frames.h"
#include "tools/zuk_run/cli/analysis_options.h"

namespace {

using namespace zuk::zuk_run_support;
using zuk::test_support::split_lines;

constexpr int RATE = 8000;

// Rows of a CSV without quoted cells.
std::vector<std::vector<std::string>> csv_of(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  for (std::string line : split_lines(text)) {
    line.resize(line.size() - 2);
    std::vector<std::string> cells;
    std::stringstream in(line);
    std::string cell;
    while (std::getline(in, cell, ',')) cells.push_back(cell);
    if (!line.empty() && line.back() == ',') cells.emplace_back();
    rows.push_back(cells);
  }
  return rows;
}

std::string cell(const std::vector<std::vector<std::string>>& csv, std::size_t row,
                 const std::string& column) {
  for (std::size_t c = 0; c < csv[0].size(); ++c) {
    if (csv[0][c] == column) return c < csv[row].size() ? csv[row][c] : "";
  }
  ADD_FAILURE() << "no column " << column;
  return "";
}

// Noise whose loudness swells, with silent stretches (quiet lines).
std::vector<std::int16_t> noise_signal(double seconds, std::uint32_t seed) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(seconds * RATE));
  std::uint32_t x = 2463534242u + seed;
  for (std::size_t n = 0; n < s.size(); ++n) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const double t = static_cast<double>(n) / RATE;
    const bool silent = (t > 0.12 && t < 0.17) || t > 0.9;
    const double loudness = 3000 + 2500 * std::sin(9 * t);
    s[n] = silent ? 0 : static_cast<std::int16_t>((static_cast<double>(x) / 4294967296.0 - 0.5) * loudness);
  }
  return s;
}

// The values of one of zuk's lines: the time, then the level and the
// eight moments of a loud line.
std::vector<std::string> values_of(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line.substr(0, line.find(" t=")));
  for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
  return fields;
}

// The per-frame CSV's columns of a loud line's fields, in their order.
const char* const LINE_COLUMNS[] = {"time_ms",       "level_db", "khz_centroid",  "khz_sd",
                                    "khz_skewness",  "khz_kurtosis", "bark_centroid", "bark_sd",
                                    "bark_skewness", "bark_kurtosis"};

class ZukRunSegments : public ::testing::Test {
 protected:
  fs::path path(const std::string& name) const { return dir_.path() / name; }
  std::string p(const std::string& name) const { return path(name).string(); }
  RunResult run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--window", "20", "--step", "10"});
    return run_zuk_run(args);
  }
  zuk::test_support::ScratchDir dir_;
};

// The frames of the whole recording whose window lies in [a, b] seconds.
std::vector<int> frames_within(double a, double b, std::size_t line_count) {
  std::vector<int> ks;
  for (int k = 1; k <= static_cast<int>(line_count); ++k) {
    const double start = (80.0 * k - 79) / RATE;
    if (start >= a - 1e-9 && start + 0.02 <= b + 1e-9) ks.push_back(k);
  }
  return ks;
}

TEST_F(ZukRunSegments, FramesAreTheWholeRecordingsLinesByteForByte) {
  write_wav(path("rec.wav"), RATE, false, {noise_signal(1.0, 1)});
  const RunResult whole = run({p("rec.wav")});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::vector<std::string> lines = split_lines(whole.out);
  ASSERT_EQ(lines.size(), 98u);

  // Overlapping segments are each measured; one too short for any window.
  const RunResult seg = run({"--range", "0.1:0.35", "--range", "0.3:0.6", "--range", "0.05:0.06",
                             "--summary", p("sum.csv"), "-o", "-", p("rec.wav")});
  ASSERT_EQ(seg.status, 0) << seg.err;
  std::string expected;
  std::vector<std::size_t> counts;
  for (const auto& [a, b] : std::vector<std::pair<double, double>>{{0.1, 0.35}, {0.3, 0.6}, {0.05, 0.06}}) {
    const std::vector<int> ks = frames_within(a, b, lines.size());
    counts.push_back(ks.size());
    for (const int k : ks) expected += lines[static_cast<std::size_t>(k) - 1];
  }
  EXPECT_EQ(seg.out, expected);
  const auto sum = csv_of(read_file(path("sum.csv")));
  ASSERT_EQ(sum.size(), 4u);
  EXPECT_EQ(counts[0], 23u);                  // frames 11..33
  EXPECT_EQ(cell(sum, 1, "n_frames"), "20");  // 13..15 lie in the silence of 0.12-0.17 s
  EXPECT_EQ(cell(sum, 3, "n_frames"), "0");
  EXPECT_EQ(cell(sum, 3, "khz_centroid_mean"), "");
  EXPECT_EQ(cell(sum, 3, "note"), "no frame's window lies wholly inside");

  // In CSV every frame is placed exactly, and its numbers are zuk's.
  const RunResult csv = run({"--csv", "--range", "0.3:0.6", "--portion", "0.25:0.75", p("rec.wav")});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const auto rows = csv_of(csv.out);
  ASSERT_EQ(rows[0][0], "segment");
  const std::vector<int> ks = frames_within(0.375, 0.525, lines.size());
  ASSERT_EQ(rows.size(), ks.size() + 1);
  for (std::size_t i = 0; i < ks.size(); ++i) {
    const int k = ks[i];
    EXPECT_EQ(cell(rows, i + 1, "first_sample"), std::to_string(80 * k - 78));
    char centre[32];
    std::snprintf(centre, sizeof centre, "%.9f", k / 100.0);
    EXPECT_EQ(cell(rows, i + 1, "centre_s"), centre);
    EXPECT_EQ(cell(rows, i + 1, "segment"), "1");
    EXPECT_EQ(cell(rows, i + 1, "segment_label"), "0.3:0.6");
    const std::vector<std::string> fields = values_of(lines[static_cast<std::size_t>(k) - 1]);
    ASSERT_EQ(fields.size(), 10u) << lines[k - 1];  // every frame here is loud
    for (std::size_t f = 0; f < fields.size(); ++f) {
      EXPECT_EQ(cell(rows, i + 1, LINE_COLUMNS[f]), fields[f]) << LINE_COLUMNS[f] << " of frame " << k;
    }
  }
}

TEST_F(ZukRunSegments, APointOnTheFrameGridGivesThatFramesLine) {
  write_wav(path("rec.wav"), RATE, false, {noise_signal(1.0, 2)});
  const std::vector<std::string> lines = split_lines(run({p("rec.wav")}).out);
  ASSERT_GT(lines.size(), 60u);
  // 0.2 s and 0.3 s are the centres of the 200 and 300 ms frames; 0.25 s
  // is that of the 250 ms frame.
  const RunResult r = run({"--range", "0.2:0.3", "--measure", "points", "--at", "0,0.5,1",
                           "--summary", p("sum.csv"), "-o", "-", p("rec.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, lines[19] + lines[24] + lines[29]);
  const auto sum = csv_of(read_file(path("sum.csv")));
  EXPECT_EQ(cell(sum, 1, "n_frames"), "3");
  EXPECT_EQ(cell(sum, 1, "level_db_50") + "\t", lines[24].substr(4, cell(sum, 1, "level_db_50").size() + 1));
}

TEST_F(ZukRunSegments, PointsAnywhereAreZuksLinesForFramesThere) {
  write_wav(path("rec.wav"), RATE, false, {noise_signal(0.5, 8)});
  // With a step of one sample period zuk writes the line of the frame at
  // every sample: line j (from 0) is the frame whose first sample is j + 2
  // and whose centre, sample j + 81, stands at its frame time.
  const RunResult every = run_zuk_run({"--window", "20", "--step", "0.125", p("rec.wav")});
  ASSERT_EQ(every.status, 0) << every.err;
  const std::vector<std::string> lines = split_lines(every.out);
  ASSERT_EQ(lines.size(), 4000u - 160u);

  const std::vector<std::pair<double, double>> ranges = {{0.1234, 0.3777}, {0.01, 0.49}};
  const std::vector<double> at = {0, 0.3, 0.5, 0.77, 1};
  const RunResult r = run({"--range", "0.1234:0.3777", "--range", "0.01:0.49", "--measure", "points",
                           "--at", "0,0.3,0.5,0.77,1", "--summary", p("sum.csv"), "-o", "-", p("rec.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expected;
  std::vector<std::vector<std::string>> point_lines;
  for (const auto& [a, b] : ranges) {
    point_lines.emplace_back();
    for (const double q : at) {
      // The centre sample nearest the point; the last point of 0.01:0.49
      // leaves no room for the window's second half.
      const long centre = std::lround((a + q * (b - a)) * RATE) + 1;
      const long first = centre - 79;
      const bool fits = first + 159 <= 4000;
      point_lines.back().push_back(fits ? lines[static_cast<std::size_t>(first - 2)] : "");
      expected += point_lines.back().back();
    }
  }
  EXPECT_EQ(r.out, expected);
  const auto sum = csv_of(read_file(path("sum.csv")));
  ASSERT_EQ(sum.size(), 3u);
  for (std::size_t s = 0; s < ranges.size(); ++s) {
    for (std::size_t q = 0; q < at.size(); ++q) {
      const std::string pc = std::to_string(static_cast<int>(std::lround(at[q] * 100)));
      // A point outside the recording or in the silence (0.154 s) leaves
      // its cells empty.
      std::vector<std::string> fields = values_of(point_lines[s][q]);
      if (fields.size() != 10) fields.assign(10, "");
      for (std::size_t f = 1; f < fields.size(); ++f) {
        EXPECT_EQ(cell(sum, s + 1, std::string(LINE_COLUMNS[f]) + "_" + pc), fields[f])
            << "range " << s << " at " << at[q];
      }
    }
  }
  EXPECT_EQ(cell(sum, 1, "n_frames"), "5");
  EXPECT_EQ(cell(sum, 2, "n_frames"), "3");
  EXPECT_EQ(cell(sum, 2, "note"), "no whole window in the recording at 1");
}

TEST_F(ZukRunSegments, AnAverageOfIdenticalWindowsIsThatFramesMoments) {
  // The six windows over 0.1..0.9 of 0.1-0.5 s each hold the same 161
  // samples (the frame and the sample before it).
  zuk::zuk_run::Options o;
  o.window_ms = "20";
  o.step_ms = "10";
  const zuk::zuk_run::RecordingSettings s = zuk::zuk_run::settle_settings(o, RATE);
  const std::vector<std::int64_t> firsts = zuk::zuk_run::windows_spread_over(s, 0.14, 0.46, 6);
  ASSERT_EQ(firsts.size(), 6u);
  std::vector<std::int16_t> block = noise_signal(161.0 / RATE, 3);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::int16_t>(block[i] * 3 + 400 * (i % 7));
  std::vector<std::int16_t> samples(RATE, 0);
  for (const std::int64_t f : firsts) {
    std::copy(block.begin(), block.end(), samples.begin() + (f - 2));
  }
  write_wav(path("rec.wav"), RATE, false, {samples});
  write_wav(path("block.wav"), RATE, false, {block});
  const std::vector<std::string> frame = split_lines(run({p("block.wav")}).out);
  ASSERT_EQ(frame.size(), 1u);  // one frame: samples 2..161 after the sample before it
  const RunResult r = run({"--range", "0.1:0.5", "--measure", "average", "--summary", p("sum.csv"),
                           p("rec.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto sum = csv_of(read_file(path("sum.csv")));
  EXPECT_EQ(cell(sum, 1, "n_frames"), "6");
  std::vector<std::string> fields;
  std::stringstream in(frame[0].substr(0, frame[0].find(" t=")));
  for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
  ASSERT_EQ(fields.size(), 10u);
  const char* names[] = {"khz_centroid",  "khz_sd",  "khz_skewness",  "khz_kurtosis",
                         "bark_centroid", "bark_sd", "bark_skewness", "bark_kurtosis"};
  for (int m = 0; m < 8; ++m) {
    EXPECT_NEAR(std::stod(cell(sum, 1, names[m])), std::stod(fields[2 + m]), 0.0010001) << names[m];
  }
}

TEST_F(ZukRunSegments, AnAverageIsTheMomentsOfZuksCalibrationAverage) {
  // zuk's calibration run over the very windows that --measure average
  // took: its averaged spectrum, read back as an analysis reads it, gives
  // the average's moments by zuk's tables and moment arithmetic.
  const std::vector<std::int16_t> samples = noise_signal(1.0, 9);
  write_wav(path("rec.wav"), RATE, false, {samples});
  const RunResult r = run({"--range", "0.2:0.6", "--measure", "average", "--windows", "5", "--summary",
                           p("sum.csv"), "--csv", "-o", p("windows.csv"), p("rec.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto windows = csv_of(read_file(path("windows.csv")));
  ASSERT_EQ(windows.size(), 6u);
  // Each window with the sample before it, laid end to end: with a step of
  // 161 sample periods zuk's frames fall on sample 2 of each; the 81 zeros
  // in front take the place of the frames its pre-roll skips.
  std::vector<std::int16_t> excerpts(81, 0);
  for (std::size_t w = 1; w < windows.size(); ++w) {
    const long first = std::stol(cell(windows, w, "first_sample"));
    excerpts.insert(excerpts.end(), samples.begin() + (first - 2), samples.begin() + (first + 159));
  }
  write_wav(path("excerpts.wav"), RATE, false, {excerpts});
  const RunResult cal = run_zuk_run({"--window", "20", "--step", "20.125", "--calibrate", p("avg.cal"),
                                     p("excerpts.wav")});
  ASSERT_EQ(cal.status, 0) << cal.err;

  zuk::PowerSpectrum average{};
  ASSERT_TRUE(zuk::load_calibration(p("avg.cal"), average.power));
  zuk::zuk_run::Options o;
  o.window_ms = "20";
  o.step_ms = "10";
  const zuk::Settings s = zuk::zuk_run::settle_settings(o, RATE).zuk;
  const auto tables = std::make_unique<zuk::BinTables>();
  zuk::build_bin_tables(*tables, 512, s.sample_ms);
  const zuk::BinRange bins = zuk::bin_range(s, 512);
  const zuk::MomentSet khz = zuk::finish_moments(zuk::moments_khz(average, bins.lo_bin, bins.hi_bin, *tables));
  const zuk::MomentSet bark = zuk::finish_moments(zuk::moments_bark(average, bins.lo_bin, bins.hi_bin, *tables));
  const auto sum = csv_of(read_file(path("sum.csv")));
  EXPECT_EQ(cell(sum, 1, "n_frames"), "5");
  const float values[] = {khz.centroid, khz.sd, khz.skewness, khz.kurtosis,
                          bark.centroid, bark.sd, bark.skewness, bark.kurtosis};
  for (int m = 0; m < 8; ++m) {
    EXPECT_EQ(cell(sum, 1, LINE_COLUMNS[2 + m]), zuk::format_real(values[m], 0, 3)) << LINE_COLUMNS[2 + m];
  }
}

TEST_F(ZukRunSegments, AToneInAnIntervalIsFoundByEveryMeasure) {
  // A 2 kHz tone from 0.3 to 0.6 s, silence around it, marked in a TextGrid.
  std::vector<std::int16_t> samples(RATE, 0);
  for (int n = 2400; n < 4800; ++n) {
    samples[n] = static_cast<std::int16_t>(std::lround(8000 * std::sin(2 * std::numbers::pi * 2000.0 * n / RATE)));
  }
  write_wav(path("tone.wav"), RATE, false, {samples});
  write_file(path("tone.TextGrid"),
             "File type = \"ooTextFile\"\nObject class = \"TextGrid\"\n\n0\n1\n<exists>\n1\n"
             "\"IntervalTier\"\n\"phones\"\n0\n1\n3\n0\n0.3\n\"\"\n0.3\n0.6\n\"tone\"\n0.6\n1\n\"\"\n");
  for (const char* measure : {"frames", "points", "average"}) {
    SCOPED_TRACE(measure);
    const RunResult r = run({"--textgrid", "auto", "--measure", measure, "--summary", p("sum.csv"),
                             "-o", p("frames.txt"), p("tone.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto sum = csv_of(read_file(path("sum.csv")));
    ASSERT_EQ(sum.size(), 2u);
    EXPECT_EQ(cell(sum, 1, "label"), "tone");
    EXPECT_EQ(cell(sum, 1, "tier"), "phones");
    EXPECT_EQ(cell(sum, 1, "index"), "2");
    EXPECT_EQ(cell(sum, 1, "duration_ms"), "300.000");
    const std::string m = measure;
    const std::string centroid = m == "frames" ? "khz_centroid_mean" : m == "points" ? "khz_centroid_50" : "khz_centroid";
    EXPECT_NEAR(std::stod(cell(sum, 1, centroid)), 2.0, 0.01);
    // Frames 31..58 are the ones wholly inside.
    EXPECT_EQ(cell(sum, 1, "n_frames"), m == "frames" ? "28" : m == "points" ? "3" : "6");
  }
}

TEST_F(ZukRunSegments, BadInputIsNamedWithItsFileAndLine) {
  write_wav(path("rec.wav"), RATE, false, {noise_signal(1.0, 4)});
  const std::string grid =
      "File type = \"ooTextFile\"\nObject class = \"TextGrid\"\n\nxmin = 0\nxmax = 1\ntiers? <exists>\n"
      "size = 2\nitem []:\n item [1]:\n  class = \"IntervalTier\"\n  name = \"phones\"\n  xmin = 0\n"
      "  xmax = 1\n  intervals: size = 2\n  intervals [1]:\n   xmin = 0\n   xmax = 0.4\n   text = \"s\"\n"
      "  intervals [2]:\n   xmin = 0.4\n   xmax = 1\n   text = \"a\"\n item [2]:\n  class = \"TextTier\"\n"
      "  name = \"bursts\"\n  xmin = 0\n  xmax = 1\n  points: size = 0\n";
  write_file(path("rec.TextGrid"), grid);
  write_file(path("bad.TextGrid"), grid.substr(0, grid.find("   xmax = 0.4")) + "   xmax = x\n");
  write_file(path("segs.csv"), "recording,start,end,label\nrec.wav,0.1,0.2,s\n,0.5,0.4,sh\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::string tg = p("rec.TextGrid");
  const std::vector<Case> cases = {
      {{"--textgrid", p("bad.TextGrid")}, 1, p("bad.TextGrid") + ":17: expected a number (the xmax of interval 1 of tier 1), found \"x\""},
      {{"--textgrid", tg, "--tier", "words"}, 1, "no tier \"words\"; its tiers: \"phones\" (interval) \"bursts\" (point)"},
      {{"--textgrid", tg, "--tier", "bursts"}, 1, tg + ":24: tier \"bursts\" is a point tier (TextTier)"},
      {{"--segments", p("segs.csv")}, 1, p("segs.csv") + ":3: the segment starts at 0.5 s, not before its end at 0.4 s"},
      {{"--range", "0.5:0.4"}, 2, "--range 0.5:0.4: START must come before END"},
      {{"--range", "0.1:0.4", "--measure", "average", "--windows", "1001"}, 2, "--windows takes 1 to 1000 windows"},
      {{"--range", "0.1:0.4", "--resume", "--out-dir", p("out")}, 2, "--resume takes whole recordings"},
      {{"--textgrid", tg, "--match", "(s"}, 2, "--match: the regex \"(s\" does not compile"},
      {{"--textgrid", tg, "--match", "sh"}, 1,
       "warning: no segment of tier \"phones\" of " + tg + " matches --match sh; labels present: \"s\" \"a\""},
      {{"--range", "0.9:1.5"}, 0, "--range 0.9:1.5: segment 1 \"0.9:1.5\" runs past the recording; clipped to the recording (0.000000 to 1.000000 s): measured 0.900\u20131.000 s of 0.900\u20131.500 s"},
      {{"--range", "2:3"}, 1, "segment 1 \"2:3\" lies outside the recording (0.000000 to 1.000000 s); nothing measured"},
      // The segment reaches into the recording, the portion measured does not.
      {{"--range", "-1:0.05", "--measure", "average"}, 1,
       "segment 1 \"-1:0.05\" runs past the recording; its portion -0.895\u2013-0.055 s lies outside the recording "
       "(0.000000 to 1.000000 s); nothing measured"},
      {{"--range", "2:3", "--range", "200:300"}, 1,
       "warning: every segment lies outside the recording (0.000000 to 1.000000 s): nothing was measured"},
      {{"--segments", p("segs.csv"), "--summary", p("segs.csv")}, 2,
       "--summary " + p("segs.csv") + " is the --segments file " + p("segs.csv") + ": zuk-run does not write over its inputs"},
      {{"--textgrid", tg, "--plot", tg + ".png", "--summary", tg}, 2, "is the TextGrid " + tg},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(p("rec.wav"));
    const RunResult r = run(args);
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// A segment that starts far before the recording keeps its length when
// clipped: its portion is taken in extended precision, its ends as given.
TEST_F(ZukRunSegments, AFarClippedSegmentKeepsItsFrames) {
  write_wav(path("rec.wav"), RATE, false, {noise_signal(1.0, 4)});
  for (const char* measure : {"frames", "average"}) {
    SCOPED_TRACE(measure);
    const RunResult r = run({"--range", "-1e16:0.5", "--range", "0:0.5", "--measure", measure, "--portion", "0:1",
                             "--summary", p("sum.csv"), p("rec.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto sum = csv_of(read_file(path("sum.csv")));
    EXPECT_NE(cell(sum, 1, "n_frames"), "0");
    EXPECT_EQ(cell(sum, 1, "khz_centroid" + std::string(measure == std::string("frames") ? "_mean" : "")),
              cell(sum, 2, "khz_centroid" + std::string(measure == std::string("frames") ? "_mean" : "")));
  }
}

TEST_F(ZukRunSegments, SeveralRecordingsTheirTextGridsAndAFailedOne) {
  write_wav(path("a.wav"), RATE, false, {noise_signal(0.5, 5)});
  write_wav(path("b.wav"), RATE, false, {noise_signal(0.6, 6)});
  const std::string head = "File type = \"ooTextFile\"\nObject class = \"TextGrid\"\n\n0\n0.5\n<exists>\n1\n"
                           "\"IntervalTier\"\n\"w\"\n0\n0.5\n1\n";
  write_file(path("a.TextGrid"), head + "0.1\n0.3\n\"x\"\n");
  write_file(path("b.TextGrid"), head + "0.2\n0.4\n\"y\"\n");
  const RunResult r = run({"--textgrid", "auto", "--summary", p("sum.csv"), p("a.wav"), p("b.wav"),
                           p("missing.wav")});
  EXPECT_EQ(r.status, 1);
  const auto sum = csv_of(read_file(path("sum.csv")));
  ASSERT_EQ(sum.size(), 4u);
  EXPECT_EQ(cell(sum, 1, "label"), "x");
  EXPECT_EQ(cell(sum, 2, "label"), "y");
  EXPECT_EQ(cell(sum, 3, "recording"), p("missing.wav"));
  EXPECT_EQ(cell(sum, 3, "n_frames"), "");
  EXPECT_EQ(cell(sum, 3, "note").rfind("not measured: ", 0), 0u) << cell(sum, 3, "note");
  // Its settings file names the recordings measured.
  const std::string settings = read_file(path("sum.settings.json"));
  EXPECT_NE(settings.find("\"recording\": \"" + p("a.wav") + "\""), std::string::npos) << settings;
  EXPECT_NE(settings.find("\"recording\": \"" + p("b.wav") + "\""), std::string::npos);
  EXPECT_EQ(settings.find("missing.wav"), std::string::npos);

  // A recording zuk fails on (its figure takes the whole recording's run)
  // leaves a row that says so, and nothing else.
  const RunResult f = run({"--zuk", "/bin/false", "--range", "0.1:0.3", "--plot", p("f.png"), "--summary", p("sum3.csv"),
                           p("a.wav")});
  EXPECT_EQ(f.status, 1);
  const auto sum3 = csv_of(read_file(path("sum3.csv")));
  ASSERT_EQ(sum3.size(), 2u);
  EXPECT_EQ(cell(sum3, 1, "recording"), p("a.wav"));
  EXPECT_EQ(cell(sum3, 1, "label"), "");
  EXPECT_EQ(cell(sum3, 1, "note").rfind("not measured: ", 0), 0u) << cell(sum3, 1, "note");

  // The same segments from a CSV that names the recordings.
  write_file(path("segs.csv"), "a,0.1,0.3,x\nb.wav,0.2,0.4,y\n");
  const RunResult c = run({"--segments", p("segs.csv"), "--summary", p("sum2.csv"), p("a.wav"), p("b.wav")});
  ASSERT_EQ(c.status, 0) << c.err;
  const auto sum2 = csv_of(read_file(path("sum2.csv")));
  ASSERT_EQ(sum2.size(), 3u);
  for (const char* column : {"label", "n_frames", "khz_centroid_mean", "bark_kurtosis_median"}) {
    EXPECT_EQ(cell(sum2, 1, column), cell(sum, 1, column));
    EXPECT_EQ(cell(sum2, 2, column), cell(sum, 2, column));
  }
  EXPECT_EQ(cell(sum2, 1, "tier"), "");

  // A manifest names a's TextGrid elsewhere (under another name); b's line
  // names none and takes the one beside it. The same rows as above.
  fs::create_directory(path("grids"));
  fs::rename(path("a.TextGrid"), path("grids/first take.TextGrid"));
  write_file(path("list.csv"), "recording,textgrid\na.wav,grids/first take.TextGrid\nb.wav,\n");
  const RunResult m = run({"--manifest", p("list.csv"), "--textgrid", "auto", "--summary", p("sum4.csv")});
  ASSERT_EQ(m.status, 0) << m.err;
  const auto sum4 = csv_of(read_file(path("sum4.csv")));
  ASSERT_EQ(sum4.size(), 3u);
  for (const char* column : {"label", "n_frames", "khz_centroid_mean", "bark_kurtosis_median"}) {
    EXPECT_EQ(cell(sum4, 1, column), cell(sum, 1, column));
    EXPECT_EQ(cell(sum4, 2, column), cell(sum, 2, column));
  }
  // ... and a summary over a listed TextGrid is refused.
  const RunResult over = run({"--manifest", p("list.csv"), "--textgrid", "auto", "--summary",
                              p("grids/first take.TextGrid")});
  EXPECT_EQ(over.status, 2) << over.err;
  EXPECT_NE(over.err.find("is the TextGrid " + p("grids/first take.TextGrid")), std::string::npos) << over.err;
}

}  // namespace

namespace {

TEST_F(ZukRunSegments, PlotsInEachFormatAndOnlyWhole) {
  write_wav(path("rec.wav"), RATE, false, {noise_signal(1.0, 7)});
  for (const char* name : {"fig.png", "fig.svg", "fig.pdf"}) {
    SCOPED_TRACE(name);
    const RunResult r = run({"--range", "0.2:0.5", "--summary", p("s.csv"), "--plot", p(name),
                             "-o", p("lines.txt"), p("rec.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string ext = fs::path(name).extension().string();
    for (const fs::path& figure : {path(name), path("fig-summary" + ext)}) {
      const std::string bytes = read_file(figure);
      const std::string magic = ext == ".png" ? "\x89PNG" : ext == ".pdf" ? "%PDF" : "<?xml";
      EXPECT_EQ(bytes.substr(0, magic.size()), magic) << figure;
    }
  }
  // No temporary file is left beside the figures.
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
  }
  const RunResult bad = run({"--range", "0.2:0.5", "--plot", p("fig.jpg"), p("rec.wav")});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("the name must end in .png, .svg or .pdf"), std::string::npos) << bad.err;
}

// A figure that does not fit on its disk is told with the system's reason,
// in every format, and leaves no part of itself behind.
TEST_F(ZukRunSegments, AFigureOnAFullDiskSaysTheDiskIsFull) {
  write_wav(path("rec.wav"), RATE, false, {noise_signal(1.0, 7)});
  fs::create_directory(path("full"));
  // A file system of 16 KiB, nearly filled.
  if (::mount("tmpfs", path("full").c_str(), "tmpfs", 0, "size=16k") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno) << "): not tested";
  }
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount(at.c_str()); }
  } unmount{path("full").string()};
  write_file(path("full/filler"), std::string(12 * 1024, 'x'));
  for (const char* name : {"fig.png", "fig.svg", "fig.pdf"}) {
    SCOPED_TRACE(name);
    const RunResult r = run({"--range", "0.2:0.5", "--summary", p("s.csv"), "--plot", p("full/" + std::string(name)),
                             p("rec.wav")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot write the figure " + p("full/" + std::string(name)) + ": No space left on device"),
              std::string::npos)
        << r.err;
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(path("full"))) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"filler"});
}

TEST_F(ZukRunSegments, AFigureOfALongRecordingIsDrawnAtItsOwnResolution) {
  // Five minutes, a frame every millisecond: 300,000 frames for a figure
  // 1000 units wide. Drawn frame by frame, its SVG would take some 30 MB.
  std::vector<std::int16_t> samples;
  for (int k = 0; k < 300; ++k) {
    const std::vector<std::int16_t> second = noise_signal(1.0, static_cast<std::uint32_t>(k));
    samples.insert(samples.end(), second.begin(), second.end());
  }
  write_wav(path("long.wav"), RATE, false, {samples});
  const RunResult r = run_zuk_run({"--window", "2", "--step", "1", "--range", "10:20", "--plot", p("fig.svg"), "-o",
                                   p("lines.txt"), p("long.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_GT(split_lines(read_file(path("lines.txt"))).size(), 9000u);
  const auto size = fs::file_size(path("fig.svg"));
  std::printf("figure of 300,000 frames: %ju bytes\n", static_cast<std::uintmax_t>(size));
  EXPECT_LT(size, 2'000'000u);
  EXPECT_GT(size, 10'000u);
}

}  // namespace

namespace {

TEST(ZukRunSegmentsExample, BundledExampleSummaryMatchesItsGoldenFile) {
  const fs::path examples = fs::path(ZUK_EXAMPLES_DIR);
  const RunResult r = run_zuk_run({"--textgrid", "auto", "--summary", "-", (examples / "fricatives.wav").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The recording column holds the path as given; the golden file was made
  // in examples/ with the bare name.
  std::string out = r.out;
  const std::string prefix = (examples / "").string();
  for (std::size_t at; (at = out.find(prefix)) != std::string::npos;) out.erase(at, prefix.size());
  EXPECT_EQ(out, read_file(examples / "fricatives.summary.csv"));
}

}  // namespace

namespace {

// Spans asked for in any order, overlapping, unsorted, past the end or
// holding no frame, get the frames of the recording's grid whose whole
// window lies in them, as a search over every frame finds them.
TEST(SpanFrames, EachSpanGetsTheGridFramesInsideItInAnyOrder) {
  zuk::zuk_run::Options o;
  o.window_ms = "20";
  o.step_ms = "7.3";
  const zuk::zuk_run::RecordingSettings s = zuk::zuk_run::settle_settings(o, RATE);
  const std::int64_t samples = 10 * RATE;
  std::vector<zuk::zuk_run::FramePlace> grid;
  for (const zuk::zuk_run::FramePlace& f : zuk::zuk_run::frame_places(s, 2000)) {
    if (f.first_sample + s.window_samples - 1 <= samples) grid.push_back(f);
  }
  const std::vector<zuk::zuk_run::TimeSpan> spans = {
      {0.5, 0.8}, {0.1, 0.3}, {0.25, 0.6}, {9.9, 11}, {3, 3.001}, {0.55, 0.7}, {-1, 0.05}, {4, 6}};
  zuk::zuk_run::SpanFrames walk(s, samples, spans);
  for (const std::size_t i : {2u, 0u, 6u, 5u, 1u, 7u, 4u, 3u}) {
    const zuk::zuk_run::FrameSpan want = zuk::zuk_run::frames_inside(s, grid, spans[i].start_s, spans[i].end_s);
    const std::vector<zuk::zuk_run::FramePlace> got = walk.take(i);
    ASSERT_EQ(got.size(), want.end - want.begin) << "span " << i;
    for (std::size_t k = 0; k < got.size(); ++k) {
      const zuk::zuk_run::FramePlace& f = grid[want.begin + k];
      EXPECT_EQ(got[k].first_sample, f.first_sample) << "span " << i << " frame " << k;
      EXPECT_EQ(got[k].nominal_ms, f.nominal_ms) << "span " << i << " frame " << k;
      EXPECT_EQ(got[k].centre_ms, f.centre_ms) << "span " << i << " frame " << k;
    }
  }
}

}  // namespace
