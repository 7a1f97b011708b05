// zuk-run's figures as SVG, which is text: the marks drawn over the axes
// are elements of their own, each named by its class.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/zuk_run_support.h"

namespace {

using namespace zuk::zuk_run_support;
using zuk::test_support::split_lines;

constexpr int RATE = 8000;

// Noise, silent from 0.12 to 0.17 s (quiet frames inside a segment); from
// 0.6 s a low hum over it, whose spectrum's sd exceeds its centroid.
std::vector<std::int16_t> noise_with_a_gap() {
  std::vector<std::int16_t> s(RATE);
  std::uint32_t x = 2463534242u;
  for (std::size_t n = 0; n < s.size(); ++n) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const double t = static_cast<double>(n) / RATE;
    const double noise = (static_cast<double>(x) / 4294967296.0 - 0.5) * 4000;
    const double hum = t >= 0.6 ? 28000 * std::sin(2 * std::numbers::pi * 150 * t) : 0;
    s[n] = t > 0.12 && t < 0.17 ? 0 : static_cast<std::int16_t>(noise + hum);
  }
  return s;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The text of attribute `name` of every element of class `kind`.
std::vector<std::string> attributes_of(const std::string& svg, const std::string& kind, const std::string& name) {
  std::vector<std::string> out;
  const std::string start = "class=\"" + kind + "\" " + name + "=\"";
  for (std::size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1)) {
    const std::size_t from = at + start.size();
    out.push_back(svg.substr(from, svg.find('"', from) - from));
  }
  return out;
}

// The x of every circle of class `kind`.
std::vector<double> xs_of(const std::string& svg, const std::string& kind) {
  std::vector<double> xs;
  for (const std::string& x : attributes_of(svg, kind, "cx")) xs.push_back(std::stod(x));
  return xs;
}

// The points of the paths of class `kind` ("M x y L x y ...").
std::vector<std::pair<double, double>> path_points(const std::string& svg, const std::string& kind) {
  std::vector<std::pair<double, double>> points;
  for (const std::string& d : attributes_of(svg, kind, "d")) {
    std::istringstream in(d);
    for (std::string word; in >> word;) {
      if (word == "Z") continue;
      std::string y;
      in >> y;
      points.emplace_back(std::stod(word.substr(1)), std::stod(y));
    }
  }
  return points;
}

// The sum of a summary column (n_frames: the loud frames, points or windows).
int column_sum(const std::string& csv, const std::string& column) {
  const std::vector<std::string> lines = split_lines(csv);
  const auto cells = [](std::string line) {
    line.resize(line.size() - 2);
    std::vector<std::string> out(1);
    for (const char c : line) {
      if (c == ',') out.emplace_back();
      else out.back() += c;
    }
    return out;
  };
  const std::vector<std::string> header = cells(lines.at(0));
  const auto at = static_cast<std::size_t>(std::find(header.begin(), header.end(), column) - header.begin());
  int sum = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) sum += std::stoi(cells(lines[i]).at(at));
  return sum;
}

class ZukRunPlot : public ::testing::Test {
 protected:
  fs::path path(const std::string& name) const { return dir_.path() / name; }
  std::string p(const std::string& name) const { return path(name).string(); }
  void SetUp() override {
    write_wav(path("rec.wav"), RATE, false, {noise_with_a_gap()});
    // Two tokens of "s", one of "a", and one "a" that overlaps the first.
    write_file(path("seg.csv"), "recording,start,end,label\n,0.05,0.3,s\n,0.4,0.6,s\n,0.6,0.85,a\n,0.58,0.62,a\n");
  }
  RunResult run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--window", "20", "--step", "10", "--segments", p("seg.csv")});
    return run_zuk_run(args);
  }
  zuk::test_support::ScratchDir dir_;
};

TEST_F(ZukRunPlot, TheSpectraFigureDrawsEveryTokenAndEachLabelsMeanBandAndMarks) {
  const RunResult r = run({"--measures", "peak,bands", "--summary", p("s.csv"), "--plot", p("fig.svg"), p("rec.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = read_file(path("fig-spectra.svg"));
  EXPECT_EQ(count_of(svg, "<path class=\"token\""), 4u);
  for (const char* per_label :
       {"<path class=\"band\"", "<path class=\"mean\"", "<circle class=\"centroid\"", "<path class=\"peak\""}) {
    EXPECT_EQ(count_of(svg, per_label), 2u) << per_label;
  }
  // The edges at 0.55 and 3 kHz; 7 kHz lies above half of 8 kHz.
  EXPECT_EQ(count_of(svg, "<path class=\"edge\""), 2u);
  EXPECT_NE(svg.find(">Spectra: rec.wav</text>"), std::string::npos);
  EXPECT_NE(svg.find(">measure frames</text>"), std::string::npos);
  // Without --measures, neither peaks nor edges.
  ASSERT_EQ(run({"--plot", p("plain.svg"), p("rec.wav")}).status, 0);
  const std::string plain = read_file(path("plain-spectra.svg"));
  EXPECT_EQ(count_of(plain, "class=\"peak\""), 0u);
  EXPECT_EQ(count_of(plain, "class=\"edge\""), 0u);
  EXPECT_EQ(count_of(plain, "<path class=\"token\""), 4u);
}

// A token's spectrum spans the moments' bins, and is the spectrum the
// measure took: with multitaper, the multitaper one.
TEST_F(ZukRunPlot, TheSpectraAreTheMeasuresOwnOverTheMomentsRange) {
  const auto first_token = [&](const std::vector<std::string>& options) {
    std::vector<std::string> args{"--measure", "average", "--plot", p("fig.svg")};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(p("rec.wav"));
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string svg = read_file(path("fig-spectra.svg"));
    const std::vector<std::string> paths = attributes_of(svg, "token", "d");
    EXPECT_EQ(paths.size(), 4u);
    return std::pair(paths.empty() ? std::string() : paths[0], svg);
  };
  // Bins 128 to 384 of a 1024-point transform at 8 kHz: 1 to 3 kHz.
  const auto [limited, limited_svg] = first_token({"--low", "1", "--high", "3"});
  EXPECT_EQ(count_of(limited, " "), 2u * 257 - 1) << "257 points";
  const auto [hamming, hamming_svg] = first_token({});
  const auto [multitaper, multitaper_svg] = first_token({"--spectrum", "multitaper:4"});
  EXPECT_NE(hamming, multitaper);
  EXPECT_NE(multitaper_svg.find(">measure average of 6 windows, multitaper:4</text>"), std::string::npos);
}

TEST_F(ZukRunPlot, SeveralRecordingsHaveSpectraOfTheirOwnAndOfTheRun) {
  write_wav(path("b.wav"), RATE, false, {noise_with_a_gap()});
  write_file(path("seg.csv"), "recording,start,end,label\nrec.wav,0.4,0.6,s\nb.wav,0.4,0.6,s\nb.wav,0.6,0.8,a\n");
  const RunResult r = run({"--plot", p("fig.svg"), p("rec.wav"), p("b.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(read_file(path("fig-rec-spectra.svg")), "<path class=\"token\""), 1u);
  EXPECT_EQ(count_of(read_file(path("fig-b-spectra.svg")), "<path class=\"token\""), 2u);
  const std::string run_figure = read_file(path("fig-spectra.svg"));
  EXPECT_EQ(count_of(run_figure, "<path class=\"token\""), 3u);
  EXPECT_NE(run_figure.find(">Spectra: every recording (2)</text>"), std::string::npos);
}

// The centroid track has a dot at each loud frame, point or window a row
// used, and none where the frames are quiet.
TEST_F(ZukRunPlot, TrackMarksAreTheLoudFramesPointsAndWindowsOfTheRows) {
  struct Case {
    const char* measure;
    std::vector<std::string> options;
  };
  const Case cases[] = {{"frames", {}}, {"points", {"--at", "0.1,0.3,0.5"}}, {"average", {"--windows", "4"}}};
  std::vector<std::size_t> counts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.measure);
    std::vector<std::string> args{"--measure", c.measure, "--summary", p("s.csv"), "--plot", p("fig.svg")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(p("rec.wav"));
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = read_file(path("fig.svg"));
    const std::vector<double> marks = xs_of(svg, "mark");
    EXPECT_EQ(static_cast<int>(marks.size()), column_sum(read_file(path("s.csv")), "n_frames"));
    counts.push_back(marks.size());
    // The time axis runs from x = 80 (0 s) to 970 (1 s): no dot where
    // every sample of a window is 0.
    const auto in_the_gap = [](double x) { return x > 80 + 0.13 * 890 && x < 80 + 0.16 * 890; };
    for (const double x : marks) EXPECT_FALSE(in_the_gap(x)) << x;
    // Nor do the tracks pass through a quiet frame; and the sd band stops
    // at 0 kHz, the centroid panel's foot at y = 532, where the hum's sd
    // reaches below it.
    for (const char* track : {"level-track", "khz-track", "bark-track", "sd-band"}) {
      const auto points = path_points(svg, track);
      EXPECT_GT(points.size(), 50u) << track;
      for (const auto& [x, y] : points) EXPECT_FALSE(in_the_gap(x)) << track << " at " << x;
    }
    for (const auto& [x, y] : path_points(svg, "sd-band")) EXPECT_LE(y, 532.0) << x;
  }
  // Each measure's rows are drawn as the rows it made.
  EXPECT_NE(counts[0], counts[1]);
  EXPECT_NE(counts[1], counts[2]);
}

TEST_F(ZukRunPlot, TheSummaryFigureNamesItsMeasureAndEverySegment) {
  const RunResult r =
      run({"--measure", "points", "--at", "0.25,0.5", "--summary", p("s.csv"), "--plot", p("fig.svg"), p("rec.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = read_file(path("fig-summary.svg"));
  EXPECT_NE(svg.find(">Segments: spectral centroid against sd</text>"), std::string::npos);
  EXPECT_NE(svg.find(">measure points at 0.5</text>"), std::string::npos);
  EXPECT_EQ(count_of(svg, "<circle class=\"dot\""), 4u);
  for (const char* title : {"<title>segment 1 &quot;s&quot;: centroid ", "<title>segment 2 &quot;s&quot;: centroid ",
                            "<title>segment 3 &quot;a&quot;: centroid ", "<title>segment 4 &quot;a&quot;: centroid "}) {
    EXPECT_EQ(count_of(svg, title), 1u) << title;
  }
  for (const char* index : {">1</text>", ">2</text>", ">3</text>", ">4</text>"}) {
    EXPECT_EQ(count_of(svg, index), 1u) << index;
  }
}

}  // namespace
