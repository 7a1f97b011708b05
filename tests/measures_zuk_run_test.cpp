// zuk-run's measures beyond the moments, as a user runs it, against values
// recomputed here: the power spectrum of a recording's one frame comes from
// zuk-run's own calibration over that frame (a calibration file holds the
// average of the loud frames' bin powers, so of one frame, its powers), and
// the test takes its bands, peak and slope itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/zuk_run_csv.h"
#include "tests/support/zuk_run_support.h"

namespace {

using namespace zuk::zuk_run_support;
using zuk::test_support::split_lines;

// A bin is RATE / FFT = 21.53 Hz wide, so one kHz spans 46.44 bins. The bin numbers in the checks
// below follow from this pair and change with either.
constexpr int RATE = 22050;
constexpr int FFT = 1024;

// ADD_FAILURE marks the test failed but does not end it, so an absent name yields index 0 and the
// caller goes on to compare the wrong column. Look for the "no column" message first when several
// checks fail together.
std::size_t column(const std::vector<std::string>& header, const std::string& name) {
  for (std::size_t c = 0; c < header.size(); ++c) {
    if (header[c] == name) return c;
  }
  ADD_FAILURE() << "no column " << name;
  return 0;
}

// Two tones (1 and 4.5 kHz) over noise: a spectrum with a peak in the mid
// band, a trough below it and some slope.
std::vector<std::int16_t> tones(std::size_t count) {
  std::vector<std::int16_t> s(count);
  // A fixed seed makes every call give the same samples, so tones(600) can be built again for a
  // scaled copy of the same sound. It must not be zero: the shifts and exclusive-ors below would
  // then stay at zero for good.
  std::uint32_t noise = 88172645u;
  for (std::size_t n = 0; n < count; ++n) {
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    const double t = static_cast<double>(n) / RATE;
    // The amplitudes add up to at most 8000 + 3000 + 1000 = 12000, the noise lying within 1000
    // either way, so the cast to 16 bits needs no clipping.
    const double value = 8000 * std::sin(2 * std::numbers::pi * 4500 * t) +
                         3000 * std::sin(2 * std::numbers::pi * 1000 * t) +
                         2000 * (static_cast<double>(noise) / 4294967296.0 - 0.5);
    s[n] = static_cast<std::int16_t>(std::lround(value));
  }
  return s;
}

// The measures of `power` (bins 0..512) computed here, by the definitions
// of docs/reference, for the edges and slope band given, over bins 1..511.
struct Recomputed {
  std::vector<std::pair<std::string, double>> values;  // NaN: no value
};

// Takes the band edges e0 < e1 < e2 and the slope band s0 to s1, all in kHz. The edges 0.55, 3 and
// 7 fall at 25.5, 139.3 and 325.1 bins, which gives low 26..138, mid 139..324 and high 325..511.
// Each of these bins needs a power above zero, as the logarithm of zero would spoil the levels and
// the line.
Recomputed recompute(const std::vector<double>& power, double e0, double e1, double e2, double s0, double s1) {
  const double sample_ms = 1000.0 / RATE;
  // In the default rounding mode nearbyint takes an exact half to the even bin; std::lround would
  // take it away from zero.
  const auto bin = [&](double khz) { return static_cast<int>(std::nearbyint(khz * FFT * sample_ms)); };
  const auto khz = [&](int k) { return k / (FFT * sample_ms); };
  const int lo = 1, hi = FFT / 2 - 1;
  // Each band ends one bin before the next one's edge, so an edge bin is counted once, in the band
  // above it. The maximum keeps bin 0 out even for an edge near 0 kHz.
  const int low0 = std::max(lo, bin(e0)), low1 = bin(e1) - 1, mid0 = bin(e1), mid1 = bin(e2) - 1;
  const int high0 = bin(e2), high1 = hi;
  const auto level = [](long double p) { return static_cast<double>(10 * log10l(p)); };
  const auto sum = [&](int a, int b) {
    // Powers are added first and turned into a level afterwards; adding levels in dB would give a
    // different quantity.
    long double total = 0;
    for (int k = a; k <= b; ++k) total += power[static_cast<std::size_t>(k)];
    return total;
  };
  Recomputed r;
  const double low = level(sum(low0, low1)), mid = level(sum(mid0, mid1)), high = level(sum(high0, high1));
  r.values = {{"band_low_db", low},           {"band_mid_db", mid},          {"band_high_db", high},
              {"balance_mid_low_db", mid - low}, {"balance_mid_high_db", mid - high}};
  // Starting at the band's first bin and replacing only on a strictly greater power leaves the
  // lowest bin as the peak among equals.
  int peak = mid0;
  for (int k = mid0; k <= mid1; ++k) {
    if (power[static_cast<std::size_t>(k)] > power[static_cast<std::size_t>(peak)]) peak = k;
  }
  // The trough is the weakest single bin of the low band, not of the mid band where the peak is
  // sought.
  double lowest = power[static_cast<std::size_t>(low0)];
  for (int k = low0; k <= low1; ++k) lowest = std::min(lowest, power[static_cast<std::size_t>(k)]);
  const double peak_db = level(power[static_cast<std::size_t>(peak)]);
  r.values.insert(r.values.end(), {{"peak_khz", khz(peak)},
                                   {"peak_db", peak_db},
                                   {"peak_erb", 21.4 * std::log10(1 + 4.37 * khz(peak))},
                                   {"trough_depth_db", peak_db - level(lowest)}});
  // The textbook least-squares line through (f, level).
  const int a = bin(s0), b = std::min(hi, bin(s1) - 1);
  long double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int k = a; k <= b; ++k) {
    const long double x = khz(k), y = level(power[static_cast<std::size_t>(k)]);
    n += 1;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  // The divisor is zero for a single bin, so the band must hold at least two. For the points (1,
  // 10) and (2, 8) the sums are n = 2, sx = 3, sy = 18, sxx = 5, sxy = 26: the slope is (52 - 54)
  // / (10 - 9) = -2 and the intercept (18 + 6) / 2 = 12.
  const long double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  r.values.insert(r.values.end(), {{"slope_db_per_khz", static_cast<double>(slope)},
                                   {"slope_intercept_db", static_cast<double>((sy - slope * sx) / n)}});
  return r;
}

// The test is on the ending, so slope_db_per_khz has three decimals although "_db" occurs in it,
// while slope_intercept_db has two.
int decimals_of(const std::string& name) { return name.ends_with("_db") ? 2 : 3; }

// SetUp runs anew before each test, and a fatal failure in it keeps the test's body from running,
// so the tests can rely on one.wav, one.cal and a full power_.
class MeasuresZukRun : public ZukRunTest {
 protected:
  void SetUp() override {
    ZukRunTest::SetUp();
    // 600 samples: one 20 ms frame (441 samples), at 10 ms.
    write_wav(path("one.wav"), RATE, false, {tones(600)});
    // The check on "averaged 1 frames" matters: with two or more frames the file would hold their
    // mean, and power_ would no longer be the spectrum of the frame measured.
    const RunResult cal = run_zuk_run({"--calibrate", path("one.cal").string(), path("one.wav").string()});
    ASSERT_EQ(cal.status, 0) << cal.err;
    ASSERT_NE(cal.err.find("averaged 1 frames"), std::string::npos) << cal.err;
    // Line k of the file becomes power_[k], so the index is the bin number; 513 is FFT / 2 + 1.
    for (const std::string& line : split_lines(read_file(path("one.cal")))) power_.push_back(std::stod(line));
    ASSERT_EQ(power_.size(), 513u);
  }

  // Bin powers of one.wav's single frame, linear and not in dB, from bin 0 to bin 512.
  std::vector<double> power_;
};

TEST_F(MeasuresZukRun, EveryCellOfAFrameIsItsSpectrumsWithinThePrintedDigits) {
  struct Case {
    std::vector<std::string> args;
    double e0, e1, e2, s0, s1;
  };
  // The second case names the measures in another order and leaves out the moments, yet the same
  // column positions are expected of it. Its slope band differs from its mid band, so a slope
  // taken over the mid band would show.
  const std::vector<Case> cases = {
      {{"--measures", "moments,bands,peak,slope"}, 0.55, 3, 7, 3, 7},
      {{"--measures", "slope,peak,bands", "--bands", "1,2.5,5", "--slope-band", "0.5,10"}, 1, 2.5, 5, 0.5, 10},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--csv", "-o", path("one.csv").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(path("one.wav").string());
    const RunResult r = run_zuk_run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = csv_rows(read_file(path("one.csv")));
    ASSERT_EQ(rows.size(), 2u);  // the header and the one frame
    ASSERT_EQ(rows[0].size(), rows[1].size());
    EXPECT_EQ(rows[0][10], "label");  // zuk's columns first
    EXPECT_EQ(rows[0][11], "band_low_db");
    const Recomputed want = recompute(power_, c.e0, c.e1, c.e2, c.s0, c.s1);
    for (const auto& [name, value] : want.values) {
      const std::string& cell = rows[1][column(rows[0], name)];
      // Half a unit of the last printed digit plus a small margin for the arithmetic: 0.0051 for
      // two decimals, 0.0006 for three.
      const double tolerance = 0.5 * std::pow(10.0, -decimals_of(name)) + 1e-4;
      EXPECT_NEAR(std::stod(cell), value, tolerance) << name << " " << c.args.back();
      // Counts the characters after the point: "60.00" has 5 - 2 - 1 = 2.
      EXPECT_EQ(cell.size() - cell.find('.') - 1, static_cast<std::size_t>(decimals_of(name))) << name << " " << cell;
    }
  }
}

TEST_F(MeasuresZukRun, TheMeasuresTakeTheCalibratedSpectrum) {
  // A calibration of the same sound a tenth as loud: the frame's powers
  // less its powers, near 0.99 of them, in every bin.
  std::vector<std::int16_t> quieter = tones(600);
  // A tenth of the amplitude is a hundredth of the power, which is why about 0.99 of each bin is
  // left after the subtraction.
  for (std::int16_t& x : quieter) x = static_cast<std::int16_t>(std::lround(x * 0.1));
  write_wav(path("room.wav"), RATE, false, {quieter});
  ASSERT_EQ(run_zuk_run({"--calibrate", path("room.cal").string(), path("room.wav").string()}).status, 0);
  std::vector<double> less = power_;
  const std::vector<std::string> room = split_lines(read_file(path("room.cal")));
  for (std::size_t k = 0; k < less.size(); ++k) less[k] -= std::stod(room[k]);

  const RunResult r = run_zuk_run({"--csv", "--measures", "bands,peak,slope", "--cal", path("room.cal").string(),
                                   "-o", path("cal.csv").string(), path("one.wav").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = csv_rows(read_file(path("cal.csv")));
  ASSERT_EQ(rows.size(), 2u);
  // The selection adds 5 band, 4 peak and 2 slope columns, 11 in all, so "flag" comes directly
  // after the last of them.
  EXPECT_EQ(column(rows[0], "flag"), column(rows[0], "band_low_db") + 11);  // the calibration's columns stay last
  // No edges are given on the command line, so the defaults are spelled out here: 0.55, 3 and 7
  // kHz, with the mid band for the slope.
  for (const auto& [name, value] : recompute(less, 0.55, 3, 7, 3, 7).values) {
    const double tolerance = 0.5 * std::pow(10.0, -decimals_of(name)) + 1e-4;
    EXPECT_NEAR(std::stod(rows[1][column(rows[0], name)]), value, tolerance) << name;
  }
  // And not the plain spectrum's.
  const double plain = recompute(power_, 0.55, 3, 7, 3, 7).values[0].second;
  // Losing a hundredth of the power lowers a level by about 0.044 dB. The limit of 0.02 lies below
  // that even after rounding to two decimals, and well above the rounding alone.
  EXPECT_GT(std::abs(std::stod(rows[1][column(rows[0], "band_low_db")]) - plain), 0.02);
  const std::string settings = read_file(path("cal.settings.json"));
  EXPECT_NE(settings.find("\"measures\""), std::string::npos);
  // 3 kHz lies at 139.3 bins, so the mid band starts at bin 139.
  EXPECT_NE(settings.find("\"first_bin\": 139"), std::string::npos) << settings;
}

// A segment's frames, points and averages have the whole recording's cells.
TEST_F(MeasuresZukRun, SegmentsHaveTheWholeRecordingsCells) {
  write_wav(path("long.wav"), RATE, false, {tones(RATE / 2)});
  write_file(path("seg.csv"), "recording,start,end,label\nlong.wav,0.1,0.3,x\n");
  const std::vector<std::string> measures = {"--measures", "bands,peak,slope"};
  // The lambda checks with EXPECT because ASSERT returns without a value, which does not compile
  // in a function that returns a RunResult.
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.end(), measures.begin(), measures.end());
    args.push_back(path("long.wav").string());
    const RunResult r = run_zuk_run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  };
  run({"--csv", "-o", path("whole.csv").string()});
  const auto whole = csv_rows(read_file(path("whole.csv")));
  // Splits each row of the whole recording: zuk's columns lie before this index, the measures from
  // it to the end.
  const std::size_t first = column(whole[0], "band_low_db");
  // zuk's columns are zuk's, measured in-process or not.
  ASSERT_EQ(run_zuk_run({"--csv", "-o", path("plain.csv").string(), path("long.wav").string()}).status, 0);
  const auto plain = csv_rows(read_file(path("plain.csv")));
  ASSERT_EQ(plain.size(), whole.size());
  // The header row is compared too. A plain row must equal the front part entirely, so an extra
  // column in either would fail.
  for (std::size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(std::vector<std::string>(whole[i].begin(), whole[i].begin() + static_cast<std::ptrdiff_t>(first)),
              plain[i]);
  }

  run({"--segments", path("seg.csv").string(), "--csv", "-o", path("frames.csv").string(), "--summary",
       path("frames-summary.csv").string()});
  const auto frames = csv_rows(read_file(path("frames.csv")));
  ASSERT_GT(frames.size(), 10u);
  // Column c of the whole recording's file is column shift + c here, which the checks below depend
  // on.
  const std::size_t shift = column(frames[0], "time_ms");  // the segment's columns in front
  long double sum = 0;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    // Frames are paired by the text of their time, so the segment's frames must fall on the same
    // times as the whole recording's.
    const auto at = std::find_if(whole.begin(), whole.end(), [&](const auto& w) { return w[0] == frames[i][shift]; });
    ASSERT_NE(at, whole.end()) << frames[i][shift];
    const std::vector<std::string> mine(frames[i].begin() + static_cast<std::ptrdiff_t>(shift + first),
                                        frames[i].end());
    const std::vector<std::string> theirs(at->begin() + static_cast<std::ptrdiff_t>(first), at->end());
    EXPECT_EQ(mine, theirs) << frames[i][shift];
    // The sum is of the printed cells, already rounded to two decimals, and the summary's mean is
    // checked against the mean of those. Its tolerance is half a unit of the fourth decimal.
    sum += std::stold(frames[i][column(frames[0], "band_mid_db")]);
  }
  const auto summary = csv_rows(read_file(path("frames-summary.csv")));
  const double mean = static_cast<double>(sum / static_cast<long double>(frames.size() - 1));
  EXPECT_NEAR(std::stod(summary[1][column(summary[0], "band_mid_db_mean")]), mean, 0.5e-4 + 1e-9);

  // One window averaged: the average spectrum is the window's.
  run({"--segments", path("seg.csv").string(), "--measure", "average", "--windows", "1", "--csv", "-o",
       path("average.csv").string(), "--summary", path("average-summary.csv").string()});
  const auto window = csv_rows(read_file(path("average.csv")));
  const auto average = csv_rows(read_file(path("average-summary.csv")));
  ASSERT_EQ(window.size(), 2u);
  // With a single window there is nothing to average over, so the summary's cell must match the
  // window's as text, digit for digit.
  for (std::size_t c = first; c < whole[0].size(); ++c) {
    EXPECT_EQ(average[1][column(average[0], whole[0][c])], window[1][shift + c]) << whole[0][c];
  }

  run({"--segments", path("seg.csv").string(), "--measure", "points", "--at", "0.5", "--summary",
       path("points-summary.csv").string(), "--csv", "-o", path("points.csv").string()});
  const auto point = csv_rows(read_file(path("points.csv")));
  const auto points = csv_rows(read_file(path("points-summary.csv")));
  // The point at 0.5 of the segment has the suffix "_50" in the summary, as in band_low_db_50,
  // while the points file keeps the plain order of columns.
  for (std::size_t c = first; c < whole[0].size(); ++c) {
    EXPECT_EQ(points[1][column(points[0], whole[0][c] + "_50")], point[1][shift + c]) << whole[0][c];
  }
}

// --measures moments, the default, changes no byte of any output.
TEST_F(MeasuresZukRun, MomentsAloneLeaveEveryOutputAsItWas) {
  write_wav(path("long.wav"), RATE, false, {test_signal(RATE, 1, 0.4)});
  write_file(path("seg.csv"), "recording,start,end,label\nlong.wav,0.1,0.3,x\n");
  const std::string seg = path("seg.csv").string();
  // "SUMMARY" stands for a path that depends on the run and is filled in below, so that the two
  // runs of a case write separate files.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--csv"},
      {"--csv", "--cal", path("one.cal").string(), "--force-cal"},
      {"--segments", seg, "--summary", "SUMMARY", "--csv"},
      {"--segments", seg, "--measure", "points", "--summary", "SUMMARY"},
      {"--segments", seg, "--measure", "average", "--summary", "SUMMARY", "--csv"},
  };
  // File names are reused from case to case, so a summary stays on disk after its case. The cases
  // without one come first; placed later, they would read an earlier case's summary.
  for (const auto& c : cases) {
    std::string outputs[2];
    for (int with = 0; with < 2; ++with) {
      const std::string tag = with ? "with" : "without";
      std::vector<std::string> args;
      for (const std::string& a : c) args.push_back(a == "SUMMARY" ? path(tag + "-summary.csv").string() : a);
      args.insert(args.end(), {"-o", path(tag + ".out").string()});
      if (with) args.insert(args.end(), {"--measures", "moments"});
      args.push_back(path("long.wav").string());
      const RunResult r = run_zuk_run(args);
      ASSERT_EQ(r.status, 0) << r.err;
      // Standard output, standard error, the result and the settings are joined into one text, so
      // a difference in any of them fails the comparison.
      outputs[with] = r.out + "|" + r.err + "|" + read_file(path(tag + ".out")) + "|" +
                      read_file(path(tag + ".settings.json"));
      if (fs::exists(path(tag + "-summary.csv"))) outputs[with] += "|" + read_file(path(tag + "-summary.csv"));
    }
    // The tag is part of the file names, so "without.out" has to become "with.out" before the two
    // texts can be equal.
    std::string without = outputs[0];
    // The settings files name their own result file.
    for (std::size_t at = 0; (at = without.find("without", at)) != std::string::npos;) without.replace(at, 7, "with");
    EXPECT_EQ(outputs[1], without) << (c.empty() ? "" : c[0]);
    // Nor does either show a trace of the measures beyond.
    EXPECT_EQ(outputs[1].find("band_"), std::string::npos);
    EXPECT_EQ(outputs[1].find("\"measures\""), std::string::npos);
  }
}

TEST_F(MeasuresZukRun, CommandLinesThatCannotBeAreRefused) {
  const std::string wav = path("one.wav").string();
  // Each command line is paired with words its error message must contain, so a refusal for some
  // other reason does not pass. The last two give an edge option without the measure that uses it:
  // --bands with slope alone, --slope-band with bands alone.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--csv", "--measures", "moments,formants"}, "formants"},
      {{"--measures", "bands"}, "--csv or --summary"},
      {{"--csv", "--measures", "bands", "--bands", "3,2,7"}, "each above the one before"},
      {{"--csv", "--measures", "bands", "--bands", "1,2"}, "needs 3 frequencies"},
      {{"--csv", "--measures", "slope", "--bands", "1,2,3"}, "--bands"},
      {{"--csv", "--measures", "bands", "--slope-band", "1,2"}, "--slope-band"},
  };
  for (const auto& [args, words] : cases) {
    std::vector<std::string> line = args;
    // The recording exists and is appended to every line, so a missing input cannot be what is
    // refused.
    line.push_back(wav);
    const RunResult r = run_zuk_run(line);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_NE(r.err.find(words), std::string::npos) << r.err;
  }
}

}  // namespace
