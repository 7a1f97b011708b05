// The negative share (the weight of the negative powers a calibration
// leaves, before --cal-floor floors them) in zuk-run's segment summaries,
// through the real zuk-run: a frame's (in the summary and in the segment's
// per-frame CSV, with its cal-negative mark) is the whole recording's CSV cell, a
// calibration far above the signal leaves only negative powers (1.0000)
// and one far below none (0.0000), and flooring leaves the share as it was,
// for every measure, rate, transform and spectrum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/zuk_run_csv.h"
#include "tests/support/zuk_run_support.h"

namespace {

using namespace zuk::zuk_run_support;

// One analysis setup. `options` opens the command line of each calibration and each measuring run,
// so a calibration is made with the same rate and transform as the recording it is applied to;
// `name` only labels failures.
struct Setting {
  const char* name;
  int rate;
  std::vector<std::string> options;
};

// Empty options leave zuk-run at its defaults. The last test picks its setting by index (1, the
// 2048-point one), so a new entry belongs at the end.
const Setting SETTINGS[] = {
    {"8 kHz", 8000, {}},
    {"44.1 kHz, a 40 ms window in 2048 points", 44100, {"--fft", "2048", "--window", "40"}},
    {"96 kHz, 4096 points", 96000, {"--fft", "4096", "--window", "30", "--step", "15"}},
    {"16 kHz, pre-emphasis 0.95 and a band", 16000, {"--preemphasis", "0.95", "--low", "0.5", "--high", "6"}},
};

// The helpers reuse fixed file names in the fixture's folder, so a later run overwrites an earlier
// one's output: read a file before the next run that writes it.
class ZukRunNegativeShare : public ZukRunTest {
 protected:
  std::string p(const std::string& name) const { return path(name).string(); }

  // The calibration file of noise of `amplitude` (lowpassed: another shape).
  std::string calibration(const Setting& s, const std::string& name, double amplitude, bool lowpass) {
    write_wav(path(name + ".wav"), s.rate, false, {loud_noise(s.rate, 1.0, 6, amplitude, lowpass)});
    std::vector<std::string> args = s.options;
    // Only the setting's options go in, so the multitaper cases below also use a calibration made
    // without --spectrum.
    args.insert(args.end(), {"--calibrate", p(name + ".cal"), p(name + ".wav")});
    const RunResult r = run_zuk_run(args);
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning a
    // string cannot do.
    EXPECT_EQ(r.status, 0) << r.err;
    return p(name + ".cal");
  }

  // Measures the one segment from 0.2 to 0.7 and returns its summary: row 0 the header, row 1 the
  // segment. The segment's frames stay behind in frames.txt, where the first test picks them up.
  Csv summary(const Setting& s, const std::vector<std::string>& extra, const std::string& recording = "rec.wav") {
    std::vector<std::string> args = s.options;
    args.insert(args.end(), {"--range", "0.2:0.7", "--summary", p("sum.csv"), "-o", p("frames.txt")});
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(p(recording));
    const RunResult r = run_zuk_run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return csv_rows(read_file(path("sum.csv")));
  }
};

// The share columns of each measure, before the note.
std::vector<std::string> share_columns(const std::string& measure) {
  // The order counts: share_cells keeps it, and the flooring test relies on the sd being at index
  // 1 for frames.
  if (measure == "frames") return {"negative_share_mean", "negative_share_sd", "negative_share_median"};
  if (measure == "points") return {"negative_share_20", "negative_share_50", "negative_share_80"};
  return {"negative_share"};
}

// Cells stay text, so comparing two runs compares the printed digits, with no tolerance.
std::vector<std::string> share_cells(const Csv& sum, const std::string& measure) {
  std::vector<std::string> cells;
  for (const std::string& c : share_columns(measure)) cells.push_back(csv_cell(sum, 1, c));
  return cells;
}

// Analyses the whole recording first, files its cells by time, then looks up each frame of the
// segment there and works out the statistics anew from those cells.
TEST_F(ZukRunNegativeShare, AFramesSummaryGivesTheStatisticsOfTheFramesCells) {
  for (const Setting& s : SETTINGS) {
    SCOPED_TRACE(s.name);
    write_wav(path("rec.wav"), s.rate, false, {loud_noise(s.rate, 1.0, 5, 6000)});
    // As loud as the recording but lowpassed, so that some powers go negative and others do not;
    // the bounds on the mean below check that it worked.
    const std::string cal = calibration(s, "room", 6000, true);
    std::vector<std::string> whole_args = s.options;
    whole_args.insert(whole_args.end(), {"--cal", cal, "--csv", "-o", p("whole.csv"), p("rec.wav")});
    ASSERT_EQ(run_zuk_run(whole_args).status, 0);
    const Csv whole = csv_rows(read_file(path("whole.csv")));
    // Keyed by the printed time, so both runs must print a frame's time alike; a segment frame
    // missing from the whole recording makes at() throw and fails the test.
    std::map<std::string, double> share_at;
    std::map<std::string, std::vector<std::string>> cal_cells_at;  // flag, share
    for (std::size_t r = 1; r < whole.size(); ++r) {
      const std::string t = csv_cell(whole, r, "time_ms");
      share_at[t] = std::stod(csv_cell(whole, r, "negative_share"));
      cal_cells_at[t] = {csv_cell(whole, r, "flag"), csv_cell(whole, r, "negative_share")};
    }
    const Csv sum = summary(s, {"--cal", cal, "--csv"});
    const Csv frames = csv_rows(read_file(path("frames.txt")));
    // The header and at least three frames, which also keeps the sd's divisor, the count less one,
    // above zero.
    ASSERT_GT(frames.size(), 3u);
    std::vector<double> shares;
    std::size_t marked = 0;
    for (std::size_t r = 1; r < frames.size(); ++r) {
      const std::string t = csv_cell(frames, r, "time_ms");
      shares.push_back(share_at.at(t));
      const std::vector<std::string> cells = {csv_cell(frames, r, "flag"), csv_cell(frames, r, "negative_share")};
      EXPECT_EQ(cells, cal_cells_at.at(t)) << "frame at " << t << " ms";
      marked += cells[0] == "cal-negative" ? 1 : 0;
    }
    // Without a marked frame the flag comparisons above would hold and show nothing about the
    // mark.
    EXPECT_GT(marked, 0u);
    EXPECT_EQ(frames[0].back(), "negative_share");
    double mean = 0, squares = 0;
    for (const double x : shares) mean += x / static_cast<double>(shares.size());
    // A second pass, as the deviations need the finished mean.
    for (const double x : shares) squares += (x - mean) * (x - mean);
    std::sort(shares.begin(), shares.end());
    const std::size_t mid = shares.size() / 2;
    // Four shares 0.1, 0.2, 0.4, 0.5 give mid 2 and (0.2 + 0.4) / 2 = 0.3; five give shares[2],
    // the middle one.
    const double median = shares.size() % 2 == 1 ? shares[mid] : (shares[mid - 1] + shares[mid]) / 2;
    ASSERT_GT(mean, 0.001);  // the calibration leaves negative powers, not only
    ASSERT_LT(mean, 0.999);
    // The cells have four decimals, so rounding one moves it by up to 5e-5; 6e-5 allows for that
    // and little more.
    EXPECT_NEAR(std::stod(csv_cell(sum, 1, "negative_share_mean")), mean, 6e-5);
    EXPECT_NEAR(std::stod(csv_cell(sum, 1, "negative_share_sd")),
                std::sqrt(squares / static_cast<double>(shares.size() - 1)), 6e-5);
    EXPECT_NEAR(std::stod(csv_cell(sum, 1, "negative_share_median")), median, 6e-5);
    const std::size_t columns = sum[0].size();
    // The last four columns are mean, sd, median and note: with 20 columns, the mean is at 16 and
    // the note at 19.
    EXPECT_EQ(sum[0][columns - 4], "negative_share_mean");
    EXPECT_EQ(sum[0][columns - 1], "note");
  }
}

TEST_F(ZukRunNegativeShare, EveryMeasureGivesTheShareBeforeFlooring) {
  struct Case {
    std::string measure;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"frames", {}},
      {"points", {}},
      {"points", {"--spectrum", "multitaper:4"}},
      {"average", {}},
      {"average", {"--spectrum", "multitaper"}},
  };
  for (const Setting& s : SETTINGS) {
    // Some 60 dB between the calibration and the signal: every power below
    // it, or (in all likelihood) every one above it.
    write_wav(path("rec.wav"), s.rate, false, {loud_noise(s.rate, 1.0, 5, 6000)});
    // 60 against the 60000 of "above" is a factor of 1000, as is 6000 against the 6 of "below": 20
    // log10(1000) = 60 dB.
    write_wav(path("soft.wav"), s.rate, false, {loud_noise(s.rate, 1.0, 7, 60)});
    // Lowpassed and louder: above the signal at low frequencies, below it at high ones.
    const std::string mixed = calibration(s, "mixed", 9600, true);
    const std::string above = calibration(s, "above", 60000, false);
    const std::string below = calibration(s, "below", 6, false);
    for (const Case& c : cases) {
      // back() on an empty vector is undefined, hence the test for empty options first.
      SCOPED_TRACE(std::string(s.name) + ", " + c.measure + (c.options.empty() ? "" : " " + c.options.back()));
      std::vector<std::string> args = c.options;
      args.insert(args.end(), {"--measure", c.measure});
      // Copies `args` at each call, so one run's --cal and --cal-floor do not carry over to the
      // next.
      const auto with = [&](const std::string& cal, bool floor, const std::string& recording = "rec.wav") {
        std::vector<std::string> a = args;
        a.insert(a.end(), {"--cal", cal});
        if (floor) a.push_back("--cal-floor");
        return summary(s, a, recording);
      };
      const Csv none = summary(s, args);
      for (const std::string& column : share_columns(c.measure)) {
        // The columns must be absent from the header, not merely empty.
        EXPECT_EQ(std::count(none[0].begin(), none[0].end(), column), 0) << "without a calibration: " << column;
      }
      const Csv plain = with(mixed, false), floored = with(mixed, true);
      const std::vector<std::string> cells = share_cells(plain, c.measure);
      EXPECT_EQ(share_cells(floored, c.measure), cells);
      // The centroid has to move, or flooring did nothing and the equal shares above would prove
      // nothing.
      EXPECT_NE(csv_cell(floored, 1, "khz_centroid" + std::string(c.measure == "frames" ? "_mean"
                                                                  : c.measure == "points" ? "_50" : "")),
                csv_cell(plain, 1, "khz_centroid" + std::string(c.measure == "frames" ? "_mean"
                                                                : c.measure == "points" ? "_50" : "")));
      const double first = std::stod(cells[0]);
      EXPECT_GT(first, 0.001);
      EXPECT_LT(first, 0.999);
      // Equal shares in all frames have an sd of 0.0000, even where the shares are 1.0000. For the
      // other measures cells.size() is an index the loop never reaches.
      const std::size_t sd = c.measure == "frames" ? 1 : cells.size();  // an sd is no share
      const auto all = [&](const Csv& sum, const std::string& text) {
        const std::vector<std::string> got = share_cells(sum, c.measure);
        for (std::size_t i = 0; i < got.size(); ++i) {
          EXPECT_EQ(got[i], i == sd ? "0.0000" : text) << share_columns(c.measure)[i];
        }
      };
      all(with(above, false, "soft.wav"), "1.0000");
      // Flooring removes the negative powers, so a share taken after it would not be 1.0000.
      all(with(above, true, "soft.wav"), "1.0000");
      all(with(below, false), "0.0000");
    }
  }
}

TEST_F(ZukRunNegativeShare, ASegmentRunsWarningCountsTheSegmentsFramesAndWindows) {
  const Setting& s = SETTINGS[1];
  write_wav(path("rec.wav"), s.rate, false, {loud_noise(s.rate, 1.0, 5, 6000)});
  const std::string cal = calibration(s, "mixed", 9600, true);
  // A std::string, not auto: the list holds char pointers, which could not be joined with + or
  // compared by content below.
  for (const std::string measure : {"frames", "points", "average"}) {
    for (const bool plot : {false, true}) {
      SCOPED_TRACE(measure + (plot ? " with a figure" : ""));
      std::vector<std::string> args = s.options;
      // Two segments with a gap between them: the warning must give one total for both and leave
      // out what lies from 0.5 to 0.6.
      args.insert(args.end(), {"--cal", cal, "--csv", "--measure", measure, "--range", "0.2:0.5", "--range",
                               "0.6:0.7", "--summary", p("sum.csv"), "-o", p("frames.csv")});
      if (plot) args.insert(args.end(), {"--plot", p("fig.svg")});
      args.push_back(p("rec.wav"));
      const RunResult r = run_zuk_run(args);
      ASSERT_EQ(r.status, 0) << r.err;
      const Csv frames = csv_rows(read_file(path("frames.csv")));
      std::size_t loud = 0, marked = 0;
      for (std::size_t row = 1; row < frames.size(); ++row) {
        // A row counts as loud when it has a level; the warning's second number is the count of
        // these rows.
        loud += csv_cell(frames, row, "level_db").empty() ? 0 : 1;
        marked += csv_cell(frames, row, "flag") == "cal-negative" ? 1 : 0;
      }
      ASSERT_GT(marked, 0u);
      const std::string what = measure == "frames" ? "frames" : "windows";
      // With 12 marked rows of 38 loud ones the text sought is "12 of 38 loud frames of the
      // segments have negative powers".
      EXPECT_NE(r.err.find(std::to_string(marked) + " of " + std::to_string(loud) + " loud " + what +
                           " of the segments have negative powers"),
                std::string::npos)
          << r.err;
      // Only the segments' count: a figure's run over the whole recording adds none.
      std::size_t warnings = 0;
      // Searching on from one past the last match finds the next one, not the same again.
      for (std::size_t at = r.err.find("have negative powers"); at != std::string::npos;
           at = r.err.find("have negative powers", at + 1)) {
        ++warnings;
      }
      EXPECT_EQ(warnings, 1u) << r.err;
    }
  }
}

}  // namespace
