// zuk-run's options at their edges, through the real zuk-run: a window of
// exactly the transform's length, the floor at zuk's own settings, windows
// and steps of 0, a calibration with frequency limits, and the window the
// settings file records.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/support/zuk_run_csv.h"
#include "tests/support/zuk_run_support.h"

namespace {

using namespace zuk::zuk_run_support;
using zuk::test_support::split_lines;
using Json = nlohmann::json;

class ZukRunOptionEdges : public ZukRunTest {
 protected:
  // Arguments to zuk-run are strings, so they go through p(), while the file helpers take path()
  // itself.
  std::string p(const std::string& name) const { return path(name).string(); }
};

// At 8000 Hz, 128 ms is 128 * 8000 / 1000 = 1024 samples, so the window fills the transform with
// no sample to spare.
TEST_F(ZukRunOptionEdges, AWindowOfExactly1024SamplesKeepsZuksTransformAndBytes) {
  const std::vector<std::int16_t> samples = test_signal(8000, 1, 0.8);
  write_wav(path("rec.wav"), 8000, false, {samples});
  const RunResult r = run_zuk_run({"--window", "128", "--step", "40", "-o", p("out.txt"), p("rec.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The error output must not mention the transform, since a window that just fits calls for no
  // change of its length.
  EXPECT_EQ(r.err.find("transform"), std::string::npos) << r.err;
  const Json settings = Json::parse(read_file(path("out.settings.json")))["recordings"][0];
  EXPECT_EQ(settings["fft_size"], 1024);
  EXPECT_EQ(settings["window"]["samples"], 1024);
  // The reference gets the same samples and rate, with the window and step given as /W:128 and
  // /T:40.
  DirectRun d{samples, 8000, {"/W:128", "/T:40"}, "0", "1", "rec", direct_dir()};
  const std::string zuks = direct_result(d);
  // Two empty results would compare equal below, so the reference must hold something.
  EXPECT_FALSE(zuks.empty());
  EXPECT_EQ(read_file(path("out.txt")), zuks);
}

TEST_F(ZukRunOptionEdges, TheFloorAtZuksOwnSettingsTakesEffect) {
  write_wav(path("rec.wav"), 8000, false, {test_signal(8000, 0)});
  write_wav(path("room.wav"), 8000, false, {test_signal(8000, 2)});
  // The calibration has to exist before the two runs that load it; those differ in --cal-floor
  // alone.
  ASSERT_EQ(run_zuk_run({"--calibrate", p("room.cal"), p("room.wav")}).status, 0);
  const RunResult plain = run_zuk_run({"--cal", p("room.cal"), "--csv", p("rec.wav")});
  const RunResult floor = run_zuk_run({"--cal", p("room.cal"), "--cal-floor", "--csv", p("rec.wav")});
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(floor.status, 0) << floor.err;
  const Csv a = csv_rows(plain.out), b = csv_rows(floor.out);
  // Rows are paired by index below, which needs both runs to report the same number of frames.
  ASSERT_EQ(a.size(), b.size());
  // Every frame the calibration leaves with much negative weight is
  // measured otherwise with the floor; there are such frames.
  int flagged = 0;
  // Row 0 is the header, so frames start at 1.
  for (std::size_t i = 1; i < a.size(); ++i) {
    // The flag is read from the run without the floor, which shows the frames the floor should
    // change.
    if (csv_cell(a, i, "flag") != "cal-negative") continue;
    ++flagged;
    EXPECT_NE(csv_cell(a, i, "khz_centroid"), csv_cell(b, i, "khz_centroid")) << "at " << csv_cell(a, i, "time_ms");
  }
  // With no flagged frame the loop would compare nothing and still pass.
  EXPECT_GT(flagged, 0);
}

TEST_F(ZukRunOptionEdges, AWindowOrStepOf0IsRefused) {
  write_wav(path("rec.wav"), 8000, false, {test_signal(8000, 0)});
  // The first element spells out its type because the nested braces after it give the loop no type
  // to deduce. The values cover 0 written plainly, with decimals and with a minus sign.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--window", "0"}, {"--step", "0"},
                                              {"--window", "0.0"}, {"--step", "-0"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    std::vector<std::string> a = args;
    a.push_back(p("rec.wav"));
    const RunResult r = run_zuk_run(a);
    EXPECT_EQ(r.status, 2);
    // A refusal leaves standard output empty; the message goes to the error output and names the
    // option at fault.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(args[0] + " needs a number above 0"), std::string::npos) << r.err;
  }
}

TEST_F(ZukRunOptionEdges, ACalibrationIgnoresTheFrequencyLimits) {
  // The limits choose the moments' bins, which a calibration does not take:
  // even limits an analysis refuses give the same file.
  write_wav(path("room.wav"), 8000, false, {test_signal(8000, 2)});
  ASSERT_EQ(run_zuk_run({"--calibrate", p("plain.cal"), p("room.wav")}).status, 0);
  // The pairs include a low limit above the high one (2 and 1) and a band only 0.01 wide (1.99 to
  // 2).
  for (const std::vector<std::string>& limits : {std::vector<std::string>{"--low", "5"}, {"--low", "2", "--high", "1"},
                                                {"--high", "9"}, {"--low", "1.99", "--high", "2"}}) {
    SCOPED_TRACE(limits[0] + " " + limits[1]);
    std::vector<std::string> a = limits;
    a.insert(a.end(), {"--calibrate", p("limited.cal"), p("room.wav")});
    const RunResult r = run_zuk_run(a);
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole files are compared, so a limit recorded anywhere in the calibration would show
    // too.
    EXPECT_EQ(read_file(path("limited.cal")), read_file(path("plain.cal")));
  }
}

TEST_F(ZukRunOptionEdges, TheSettingsFileRecordsTheWindowUsed) {
  struct Case {
    int rate;
    std::string window;
    int samples;
  };
  // The windows come to 80.24, 220.5 and 160.64 samples, so the cases cover rounding down, a half
  // going up to 221, and rounding up.
  const Case cases[] = {{8000, "10.03", 80}, {11025, "20", 221}, {16000, "10.04", 161}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, --window " + c.window);
    write_wav(path("rec.wav"), c.rate, false, {test_signal(c.rate, 1, 0.2)});
    const RunResult r = run_zuk_run({"--window", c.window, "-o", p("out.txt"), p("rec.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json window = Json::parse(read_file(path("out.settings.json")))["recordings"][0]["window"];
    EXPECT_EQ(window["samples"], c.samples);
    // The length recorded is that of the whole samples used: 161 samples at 16000 Hz are 10.0625
    // ms, though 10.04 was asked.
    EXPECT_DOUBLE_EQ(window["ms"].get<double>(), c.samples * 1000.0 / c.rate);
    // The value asked is kept beside it unrounded, so exact equality with the parsed argument is
    // expected.
    EXPECT_EQ(window["asked_ms"].get<double>(), std::stod(c.window));
  }
}

}  // namespace
