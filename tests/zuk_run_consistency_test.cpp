// Segments agree with whole recordings at every analysis setting: over a
// table of rates, windows (up to ones that take a 4096-point transform),
// transforms, pre-emphases, gates and calibrations, through the real
// zuk-run:
//   frames   every segment frame is the whole run's frame of that time,
//            byte for byte, its window lies in the segment, and the whole
//            run's frames just outside it do not fit;
//   points,  every window is the frame zuk-run measures when the excerpt
//   average  is cut out by hand (the sample before it, zeros in front, a
//            step of n + 1 periods) and measured as a whole recording; a
//            one-window average has that window's moments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/zuk_run_support.h"

namespace {

using namespace zuk::zuk_run_support;
using zuk::test_support::split_lines;

using Csv = std::vector<std::vector<std::string>>;

Csv csv_of(const std::string& text) {
  Csv rows;
  for (std::string line : split_lines(text)) {
    line.resize(line.size() - 2);
    std::vector<std::string> cells;
    std::stringstream in(line);
    for (std::string c; std::getline(in, c, ',');) cells.push_back(c);
    if (!line.empty() && line.back() == ',') cells.emplace_back();
    rows.push_back(cells);
  }
  return rows;
}

std::size_t column(const Csv& csv, const std::string& name) {
  for (std::size_t c = 0; c < csv[0].size(); ++c) {
    if (csv[0][c] == name) return c;
  }
  ADD_FAILURE() << "no column " << name;
  return 0;
}

// The cells from `from` on: a frame's values (time, level, the moments).
std::vector<std::string> cells_from(const std::vector<std::string>& row, std::size_t from) {
  return {row.begin() + static_cast<std::ptrdiff_t>(from), row.end()};
}

struct Setting {
  int rate;
  std::optional<double> window_ms;
  std::optional<int> fft;
  std::string preemphasis;  // "" for the default
  std::optional<double> gate_dbfs;
  bool cal;
  bool cal_floor;
};

std::string text_of(double v) {
  std::ostringstream o;
  o.precision(17);
  o << v;
  return o.str();
}

std::string name_of(const Setting& s) {
  std::string n = std::to_string(s.rate) + " Hz, window " + (s.window_ms ? text_of(*s.window_ms) : "default");
  if (s.fft) n += ", fft " + std::to_string(*s.fft);
  if (!s.preemphasis.empty()) n += ", pre-emphasis " + s.preemphasis;
  if (s.gate_dbfs) n += ", gate " + text_of(*s.gate_dbfs) + " dBFS";
  if (s.cal) n += s.cal_floor ? ", cal with floor" : ", cal";
  return n;
}

// The analysis options of a setting, as every run of it takes them.
std::vector<std::string> analysis_args(const Setting& s) {
  std::vector<std::string> a;
  if (s.window_ms) a.insert(a.end(), {"--window", text_of(*s.window_ms)});
  if (s.fft) a.insert(a.end(), {"--fft", std::to_string(*s.fft)});
  if (!s.preemphasis.empty()) a.insert(a.end(), {"--preemphasis", s.preemphasis});
  if (s.gate_dbfs) a.insert(a.end(), {"--gate-dbfs", text_of(*s.gate_dbfs)});
  return a;
}

// The frame length and the sampling period, worked out here from the
// options: the window rounded to samples, within the transform that an
// asked-for window enlarges (up to 4096 points), or the longest it holds.
struct Geometry {
  double sample_ms;
  int n;
};
Geometry geometry_of(const Setting& s) {
  const double sample_ms = 1000.0 / s.rate;
  int fft = s.fft.value_or(1024);
  const double asked = std::nearbyint(s.window_ms.value_or(20) / sample_ms);
  if (!s.fft && s.window_ms) {
    while (fft < 4096 && asked > fft) fft *= 2;
  }
  return Geometry{sample_ms, static_cast<int>(std::fmin(asked, fft))};
}

// Noise whose spectrum and loudness change, with a stretch far below the
// -60 dBFS gate but above zuk's -80 dB, and silence (quiet frames).
std::vector<std::int16_t> recording(int rate, std::uint32_t seed) {
  const auto count = static_cast<std::size_t>(0.5 * rate);
  std::vector<std::int16_t> s(count);
  std::uint32_t x = 2463534242u ^ seed;
  double low = 0;
  for (std::size_t i = 0; i < count; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const double t = static_cast<double>(i) / rate;
    const double white = static_cast<double>(x) / 4294967296.0 - 0.5;
    low += (white - low) * (0.05 + 0.9 * t);  // low-passed, less so as time goes on
    double v = 12000 * low + 2500 * white * (1 + std::sin(9 * t));
    if (t > 0.12 && t < 0.16) v = 0;
    if (t > 0.26 && t < 0.30) v *= 0.002;  // some 30 dB above 1 unit, some 70 dB below full scale
    s[i] = static_cast<std::int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v))));
  }
  return s;
}

void PrintTo(const Setting& s, std::ostream* out) { *out << name_of(s); }

const char* const RANGES[] = {"0:0.15", "0.2:0.33", "0.41:0.5", "0.3:0.31", "0.1:0.45"};

class ZukRunConsistency : public ZukRunTest, public ::testing::WithParamInterface<Setting> {
 protected:
  std::string p(const std::string& name) const { return path(name).string(); }

  std::vector<std::string> with_analysis(std::vector<std::string> args) const {
    std::vector<std::string> a = analysis_args(GetParam());
    if (!cal_.empty()) {
      a.insert(a.end(), {"--cal", cal_});
      if (GetParam().cal_floor) a.push_back("--cal-floor");
    }
    a.insert(a.end(), args.begin(), args.end());
    return a;
  }

  std::vector<std::string> segment_args(std::vector<std::string> args) const {
    for (const char* r : RANGES) args.insert(args.end(), {"--range", r});
    return with_analysis(args);
  }

  // The line zuk-run writes for the frame starting at sample `first`
  // (counted from 1), measured by hand as a recording of its own.
  std::vector<std::string> frame_by_hand(long first) {
    const Geometry g = geometry_of(GetParam());
    const int k = g.n + 1;              // the step, in sampling periods
    const int zeros = k - g.n / 2;      // the grid frames the pre-roll skips
    std::vector<std::int16_t> excerpt(static_cast<std::size_t>(zeros), 0);
    excerpt.insert(excerpt.end(), samples_.begin() + (first - 2), samples_.begin() + (first - 1 + g.n));
    const std::string wav = p("hand-" + std::to_string(first) + ".wav");
    write_wav(wav, GetParam().rate, false, {excerpt});
    const RunResult r = run_zuk_run(with_analysis(
        {"--start", "0", "--step", text_of(k * g.sample_ms), "--label", "rec", "--csv", wav}));
    EXPECT_EQ(r.status, 0) << r.err;
    const Csv csv = csv_of(r.out);
    if (csv.size() < 2) {
      ADD_FAILURE() << "no frame measured by hand at sample " << first;
      return {};
    }
    // With a calibration, the flag and negative-share columns too.
    return cells_from(csv[1], column(csv, "level_db"));
  }

  void SetUp() override {
    ZukRunTest::SetUp();
    const Setting& s = GetParam();
    samples_ = recording(s.rate, static_cast<std::uint32_t>(s.rate));
    rec_ = p("rec.wav");
    write_wav(rec_, s.rate, false, {samples_});
    if (s.cal) {
      write_wav(path("noise.wav"), s.rate, false, {recording(s.rate, 77)});
      cal_ = p("noise.cal");
      std::vector<std::string> a = analysis_args(s);
      a.insert(a.end(), {"--calibrate", cal_, p("noise.wav")});
      const RunResult r = run_zuk_run(a);
      ASSERT_EQ(r.status, 0) << r.err;
    }
  }

  std::vector<std::int16_t> samples_;
  std::string rec_;
  std::string cal_;
};

TEST_P(ZukRunConsistency, SegmentFramesAreTheWholeRunsFramesInside) {
  const Geometry g = geometry_of(GetParam());
  const RunResult whole = run_zuk_run(with_analysis({"--csv", rec_}));
  ASSERT_EQ(whole.status, 0) << whole.err;
  const Csv all = csv_of(whole.out);
  const std::size_t time_col = column(all, "time_ms");
  std::map<std::string, std::size_t> row_at;  // time_ms -> row of the whole run
  for (std::size_t i = 1; i < all.size(); ++i) row_at[all[i][time_col]] = i;

  const RunResult seg = run_zuk_run(segment_args({"--summary", p("sum.csv"), "--csv", "-o", p("frames.csv"), rec_}));
  ASSERT_EQ(seg.status, 0) << seg.err;
  const Csv frames = csv_of(read_file(path("frames.csv")));
  const Csv sum = csv_of(read_file(path("sum.csv")));
  ASSERT_EQ(sum.size(), std::size(RANGES) + 1);
  const std::size_t seg_time = column(frames, "time_ms"), first_col = column(frames, "first_sample");
  std::map<std::string, std::vector<std::size_t>> whole_rows;  // segment -> rows of the whole run
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const std::vector<std::string>& f = frames[i];
    SCOPED_TRACE("segment " + f[0] + " at " + f[seg_time] + " ms");
    const auto at = row_at.find(f[seg_time]);
    ASSERT_NE(at, row_at.end()) << "no frame of the whole run at that time";
    // (The whole run's CSV adds a flag column with a calibration.)
    const std::vector<std::string> mine = cells_from(f, seg_time);
    std::vector<std::string> theirs = cells_from(all[at->second], time_col);
    theirs.resize(mine.size());
    EXPECT_EQ(mine, theirs);
    whole_rows[f[0]].push_back(at->second);
    // The window, first_sample - 1 to first_sample - 1 + n periods from
    // the first sample, lies in the segment (to within 1e-6 of a period).
    const std::string range = RANGES[std::stoi(f[0]) - 1];
    const double from_ms = std::stod(range.substr(0, range.find(':'))) * 1000;
    const double to_ms = std::stod(range.substr(range.find(':') + 1)) * 1000;
    const double window_from = (std::stod(f[first_col]) - 1) * g.sample_ms;
    // Its centre sample, n div 2 - 1 after the first, is the one nearest
    // the frame's grid time, which the line gives rounded to whole ms.
    const double centre_ms = (std::stod(f[first_col]) + g.n / 2 - 2) * g.sample_ms;
    EXPECT_NEAR(centre_ms, std::stod(f[seg_time]), 0.5 + g.sample_ms / 2 + 1e-9);
    EXPECT_NEAR(centre_ms / 1000, std::stod(f[column(frames, "centre_s")]), 1e-9);
    EXPECT_GE(window_from, from_ms - 1e-6 * g.sample_ms);
    EXPECT_LE(window_from + g.n * g.sample_ms, to_ms + 1e-6 * g.sample_ms);
  }
  for (std::size_t s = 1; s < sum.size(); ++s) {
    const std::vector<std::size_t>& rows = whole_rows[std::to_string(s)];
    SCOPED_TRACE("segment " + std::to_string(s));
    const std::string range = RANGES[s - 1];
    const double from_ms = std::stod(range.substr(0, range.find(':'))) * 1000;
    const double to_ms = std::stod(range.substr(range.find(':') + 1)) * 1000;
    for (std::size_t j = 1; j < rows.size(); ++j) EXPECT_EQ(rows[j], rows[j - 1] + 1) << "frames left out";
    // The whole run's frames on either side do not fit: a frame time is
    // its window's centre to within half a sample and half a ms.
    const double half = g.n * g.sample_ms / 2, slack = 0.5 + g.sample_ms;
    const auto time_of = [&](std::size_t row) { return std::stod(all[row][time_col]); };
    if (!rows.empty() && rows.front() > 1) {
      EXPECT_LT(time_of(rows.front() - 1) - half, from_ms + slack);
    }
    if (!rows.empty() && rows.back() + 1 < all.size()) {
      EXPECT_GT(time_of(rows.back() + 1) + half, to_ms - slack);
    }
    if (rows.empty()) {
      // None fits: then no window of the whole run's length lies inside.
      EXPECT_LT(to_ms - from_ms, 2 * half + std::stod(all[2][time_col]) - std::stod(all[1][time_col]) + 2 * slack);
    }
  }
}

TEST_P(ZukRunConsistency, PointsAndAverageWindowsAreTheFramesCutOutByHand) {
  for (const char* measure : {"points", "average"}) {
    SCOPED_TRACE(measure);
    std::vector<std::string> args = {"--measure", measure, "--summary", p("sum.csv"), "--csv", "-o", p("w.csv"), rec_};
    if (std::string(measure) == "points") args.insert(args.begin(), {"--at", "0.25,0.5"});
    if (std::string(measure) == "average") args.insert(args.begin(), {"--windows", "1"});
    const RunResult r = run_zuk_run(segment_args(args));
    ASSERT_EQ(r.status, 0) << r.err;
    const Csv windows = csv_of(read_file(path("w.csv")));
    const Csv sum = csv_of(read_file(path("sum.csv")));
    ASSERT_GE(windows.size(), 3u) << "too few windows measured";
    const std::size_t level = column(windows, "level_db"), first = column(windows, "first_sample");
    for (std::size_t i = 1; i < windows.size(); ++i) {
      SCOPED_TRACE("window at sample " + windows[i][first]);
      EXPECT_EQ(cells_from(windows[i], level), frame_by_hand(std::stol(windows[i][first])));
    }
    if (std::string(measure) != "average") continue;
    // One window: its average spectrum is its own, so are its moments (but
    // for the last digit where the calibration's subtraction rounds).
    std::size_t w = 1;
    for (std::size_t s = 1; s < sum.size(); ++s) {
      if (sum[s][column(sum, "n_frames")] != "1") continue;
      while (w < windows.size() && windows[w][0] != std::to_string(s)) ++w;
      ASSERT_LT(w, windows.size());
      const char* names[] = {"khz_centroid", "khz_sd", "khz_skewness", "khz_kurtosis",
                             "bark_centroid", "bark_sd", "bark_skewness", "bark_kurtosis"};
      for (const char* m : names) {
        EXPECT_NEAR(std::stod(sum[s][column(sum, m)]), std::stod(windows[w][column(windows, m)]), 0.0010001)
            << "segment " << s << " " << m;
      }
    }
  }
}

const Setting SETTINGS[] = {
    {8000, std::nullopt, std::nullopt, "", std::nullopt, false, false},
    {8000, 80, std::nullopt, "0.95", std::nullopt, true, false},
    {16000, 5, std::nullopt, "0.95", std::nullopt, false, false},
    {16000, 80, 1024, "", std::nullopt, false, false},  // longer than the transform: the longest it holds
    {22050, 20, std::nullopt, "", std::nullopt, true, false},
    {22050, 40, 2048, "0.95", std::nullopt, true, true},
    {44100, 40, std::nullopt, "", std::nullopt, false, false},
    {44100, 40, 4096, "0.95", -60, true, false},
    {44100, 80, std::nullopt, "first-difference", std::nullopt, true, true},
    {48000, 5, std::nullopt, "", -60, true, false},
    {48000, 80, std::nullopt, "none", std::nullopt, false, false},
    {96000, std::nullopt, std::nullopt, "", -60, false, false},  // the default window is prompted for
    {96000, 20, std::nullopt, "", std::nullopt, false, false},
    {96000, 40, std::nullopt, "none", -60, true, false},
};

INSTANTIATE_TEST_SUITE_P(Settings, ZukRunConsistency, ::testing::ValuesIn(SETTINGS),
                         [](const ::testing::TestParamInfo<Setting>& param) {
                           std::string n;
                           for (const char c : name_of(param.param)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return n;
                         });

}  // namespace
