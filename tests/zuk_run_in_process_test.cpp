// zuk-run's own measurement, in-process through the core library: at the
// host's settings it gives zuk's bytes; with a longer transform, another
// pre-emphasis or a gate in dBFS it gives what a long double computation of
// the same analysis gives. The built zuk-run, on recordings written here.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/analysis_support.h"
#include "tests/support/direct_reference.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/zuk_run_support.h"

namespace {

namespace fs = std::filesystem;
using namespace zuk::zuk_run_support;
using zuk::reference::Real;

// Looks only at the error stream, and for a fragment, so a check holds whatever else the run
// prints around the words it wants.
bool says(const RunResult& r, const std::string& text) { return r.err.find(text) != std::string::npos; }

// The length is cut down to whole samples: 0.5 s at 48000 Hz gives 24000. The amplitude counts in
// sample units and must stay within 32767, since the cast to 16 bits does not clamp.
std::vector<std::int16_t> tone(int rate, double hz, double amplitude, double seconds) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] = static_cast<std::int16_t>(
        std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate)));
  }
  return s;
}

// Each command line is run twice, plain and with --in-process put in front, and the two outputs
// must match byte for byte.
TEST(ZukRunInProcess, HostSettingsGiveZuksBytes) {
  const zuk::test_support::ScratchDir dir;
  write_wav(dir / "r8.wav", 8000, false, {test_signal(8000, 2)});
  write_wav(dir / "r16.wav", 16000, false, {test_signal(16000, 0)});
  write_wav(dir / "r44.wav", 44100, true, {test_signal(44100, 1)});
  write_wav(dir / "r96.wav", 96000, false, {test_signal(96000, 0, 0.3)});
  // Made before the cases because one of them reads room.cal through --cal. It is also the
  // standard that own.cal is compared with at the end.
  ASSERT_EQ(run_zuk_run({"--calibrate", (dir / "room.cal").string(), (dir / "r8.wav").string()}).status, 0);
  const std::string r8 = (dir / "r8.wav").string(), r16 = (dir / "r16.wav").string();
  const std::string r44 = (dir / "r44.wav").string(), r96 = (dir / "r96.wav").string();

  // At 96000 Hz a 20 ms window is 1920 samples. At 8000 Hz a 0.01 ms window is 0.08 of a sample,
  // which rounds to none, while the 0.125 ms step is exactly one sample.
  const std::vector<std::vector<std::string>> cases = {
      {r16},
      {"--start", "250", "--scale", "0.5", "--window", "15", "--step", "4", "--low", "0.3", "--high", "4", r44},
      {r96},  // 20 ms is more than 1024 samples: zuk asks, zuk-run answers
      {"--window-answer", "7", r96},
      {"--gate-dbfs", "-80", "--csv", r16, r44},
      {"--fft", "1024", "--preemphasis", "first-difference", "--cal", (dir / "room.cal").string(), r8},
      {"--window", "0.01", "--step", "0.125", r8},  // frames of no samples: all quiet
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args[0] + " ... " + args.back());
    const RunResult by_zuk = run_zuk_run(args);
    std::vector<std::string> in_process{"--in-process"};
    in_process.insert(in_process.end(), args.begin(), args.end());
    const RunResult own = run_zuk_run(in_process);
    ASSERT_EQ(by_zuk.status, 0) << by_zuk.err;
    ASSERT_EQ(own.status, 0) << own.err;
    // Two empty outputs would also be equal, so the comparison below counts only once zuk's run
    // has printed something substantial.
    EXPECT_GT(by_zuk.out.size(), 100u);
    EXPECT_EQ(own.out, by_zuk.out);
  }

  // A run that overflows fails the same way, in the same words.
  const RunResult zuk_failed = run_zuk_run({"--scale", "1e36", r16});
  // A scale of 1e36 leaves little room: a sample difference of about 340 already passes 3.4e38,
  // the limit of single precision.
  const RunResult own_failed = run_zuk_run({"--in-process", "--scale", "1e36", r16});
  EXPECT_EQ(zuk_failed.status, 1);
  EXPECT_EQ(own_failed.status, 1);
  EXPECT_EQ(own_failed.out, zuk_failed.out);
  // Shared by both checks, so only the words in front, naming who measured, may differ between the
  // two runs.
  const std::string report = "stopped with runtime error 205 (floating point overflow): a pre-emphasised sample";
  EXPECT_TRUE(says(zuk_failed, "zuk " + report)) << zuk_failed.err;
  EXPECT_TRUE(says(own_failed, "measuring in-process " + report)) << own_failed.err;

  // The calibration run too: the file, and its context.
  const RunResult own = run_zuk_run({"--in-process", "--calibrate", (dir / "own.cal").string(), r8});
  ASSERT_EQ(own.status, 0) << own.err;
  // Both calibrations measure r8.wav but write to different names, so equal context files also
  // show that neither the output's name nor the way of measuring gets into them.
  EXPECT_EQ(read_file(dir / "own.cal"), read_file(dir / "room.cal"));
  EXPECT_EQ(read_file(dir / "own.cal.json"), read_file(dir / "room.cal.json"));
}

// A steady tone makes the right answers known without a reference computation. 3 kHz falls exactly
// on bin 128 of 2048 at 48 kHz, and the window holds 120 whole periods.
TEST(ZukRunInProcess, SineInA40msWindowAt48kHz) {
  const zuk::test_support::ScratchDir dir;
  // 3 kHz at half full scale: -6.02 dBFS.
  write_wav(dir / "sine.wav", 48000, false, {tone(48000, 3000, 16384, 0.5)});
  // The gate lies some 54 dB below the tone, so all frames are expected to be loud and to carry
  // nine values. The 40 ms window is 40 * 48 = 1920 samples, for which 2048 is the next transform
  // size.
  const RunResult r = run_zuk_run(
      {"--window", "40", "--gate-dbfs", "-60", "-o", (dir / "sine.txt").string(), (dir / "sine.wav").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(says(r, "1920 samples")) << r.err;
  EXPECT_TRUE(says(r, "2048-point")) << r.err;
  // The settings are read from a file beside the output: sine.txt is accompanied by
  // sine.settings.json.
  const nlohmann::json settings = nlohmann::json::parse(read_file(dir / "sine.settings.json"));
  const nlohmann::json& made = settings["recordings"][0];
  EXPECT_EQ(made["fft_size"], 2048);
  EXPECT_EQ(made["window"]["samples"], 1920);
  EXPECT_EQ(made["window"]["ms"], 40);
  EXPECT_EQ(made["gate"]["level_db"], -60);
  EXPECT_EQ(made["gate"]["reference"], "full scale");
  // With no --high given, the top bin is the last one below half the sampling rate: 2048 / 2 - 1 =
  // 1023.
  EXPECT_EQ(made["high"]["bin"], 1023);

  const auto lines = zuk::analysis_test::parse_lines(read_file(dir / "sine.txt"));
  // Half a second stepped by 20 ms, half the window, gives 23 frames. The lower bound keeps the
  // loop below from passing on an empty or cut-off output.
  ASSERT_GE(lines.size(), 20u);
  for (const auto& line : lines) {
    SCOPED_TRACE(line.time);
    ASSERT_EQ(line.values.size(), 9u);
    // The expected level follows the tone's peak, 16384 of 32768. An RMS level against the same
    // full scale would be about 3 dB lower.
    EXPECT_NEAR(std::atof(line.values[0].c_str()), -6.0, 0.05);  // 20 log10(1/2)
    EXPECT_NEAR(std::atof(line.values[1].c_str()), 3.0, 0.01);   // centroid, kHz
    EXPECT_LT(std::atof(line.values[2].c_str()), 0.2);           // sd, kHz
  }
}

// What zuk-run says of the settings beyond the host's: refusals (exit 2),
// a calibration of another transform (exit 1), and its notes, segments'
// too.
TEST(ZukRunInProcess, EveryNewMessage) {
  const zuk::test_support::ScratchDir dir;
  write_wav(dir / "r16.wav", 16000, false, {test_signal(16000, 0)});
  write_wav(dir / "r48.wav", 48000, false, {test_signal(48000, 1)});
  // Two values are enough here: one case is refused because of the transform size, and the forced
  // one still ends with status 0.
  write_file(dir / "zuk.cal", "2.5\r\n1.5\r\n");  // as zuk makes it: no context file
  const std::string r16 = (dir / "r16.wav").string(), r48 = (dir / "r48.wav").string();
  const std::string zuk_cal = (dir / "zuk.cal").string(), own_cal = (dir / "own.cal").string();
  // All the texts in said must turn up in the error output, in any order, along with the exact
  // exit status.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> said;
  };
  // The order matters near the end: the --calibrate case writes own.cal with a 2048-point
  // transform, and the next case needs that file to be refused at 1024. The dBFS gate works by a
  // scale of 1/32768 = 3.0517578125e-05, hence its clash with --scale. For the 100 ms window, the
  // longest that fits is 4096 / 48 = 85.33 ms.
  const Case cases[] = {
      {{"--fft", "3000", r16}, 2, {"--fft takes 1024, 2048 or 4096, not 3000"}},
      {{"--preemphasis", "strong", r16}, 2, {"--preemphasis takes first-difference, none or a coefficient"}},
      {{"--preemphasis", "1e400", r16}, 2, {"not \"1e400\""}},
      {{"--gate-dbfs", "-60", "--scale", "0.5", r16}, 2, {"--scale 3.0517578125e-05: it cannot go with --scale"}},
      {{"--cal-floor", r16}, 2, {"--cal-floor goes with --cal"}},
      {{"--fft", "2048", "--verbose", "--range", "0.1:0.3", r16}, 0, {"measured in-process: 2048-point FFT"}},
      {{"--fft", "2048", "--cal", zuk_cal, r16}, 1, {"zuk made it with a 1024-point FFT (this run: 2048)", "--force-cal"}},
      {{"--fft", "2048", "--cal", zuk_cal, "--force-cal", r16}, 0, {"used all the same (--force-cal)"}},
      {{"--window", "100", r48},
       0,
       {"the window of 100 ms is 4800 samples, more than 1024: measured with a 4096-point FFT",
        "longer than 4096 samples; measured with 85.33333333333333 ms (the longest"}},
      {{"--fft", "2048", "--calibrate", own_cal, r16}, 0, {"averaged "}},
      {{"--cal", own_cal, r16}, 1, {"was made with an FFT size of 2048 (this run: 1024)"}},
      {{"--verbose", "--fft", "2048", "--preemphasis", "0.9", "--gate-dbfs", "-50", r16},
       0,
       {"measured in-process: 2048-point FFT, pre-emphasis 0.9, gate -50 dBFS"}},
  };
  for (const Case& c : cases) {
    // Reads two arguments without a check, so each case needs at least two.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const RunResult r = run_zuk_run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& text : c.said) EXPECT_TRUE(says(r, text)) << r.err;
  }
}

double written(const std::string& field) { return std::strtod(field.c_str(), nullptr); }

// The calibration file's values, one per line.
std::vector<Real> calibration_values(const std::string& text) {
  std::vector<Real> values;
  // The number parser stops at the line ending. A line without a number would count as 0 rather
  // than be dropped, so the caller's check of the count is a check of the lines.
  for (const std::string& line : zuk::test_support::split_lines(text))
    values.push_back(std::strtold(line.c_str(), nullptr));
  return values;
}

// Each case is measured by zuk-run and again by the reference, frame by frame. The test works out
// for itself where the frames lie, so times, frame count, gate decisions and values are all
// compared.
TEST(ZukRunInProcess, SettingCombinationsAgreeWithTheLongDoubleReference) {
  // The numeric fields repeat in figures what args asks for, defaults included. Change one and the
  // other must follow, or the reference computes a different analysis.
  struct Case {
    const char* name;
    int rate;
    std::vector<std::string> args;
    int fft_size;
    Real preemphasis;
    Real scale;
    // Counted in the units that scale sets: at scale 1 it is relative to one sample unit, at
    // 1/32768 to full scale.
    Real gate_db;
    double window_ms, step_ms;  // whole samples, so frames lie on the sample grid
    double low_khz, high_khz;   // 0: the defaults
    // floor needs calibrated, and --cal-floor must then be the last entry of args, because the
    // calibration run below drops the last entry.
    bool calibrated = false, floor = false;
  };
  // Multiplying samples by this brings full scale to 1, so that levels come out in dBFS.
  const Real full = 1.0L / 32768;
  const Case cases[] = {
      {"2048 points at 48 kHz", 48000, {"--window", "40"}, 2048, 1, 1, -80, 40, 20, 0, 0},
      {"4096 points, no pre-emphasis",
       44100,
       {"--fft", "4096", "--window", "80", "--preemphasis", "none"},
       4096,
       0,
       1,
       -80,
       80,
       40,
       0,
       0},
      {"coefficient 0.97 at 1024 points",
       16000,
       {"--preemphasis", "0.97", "--window", "25", "--step", "5"},
       1024,
       0.97L,
       1,
       -80,
       25,
       5,
       0,
       0},
      {"dBFS gate, coefficient 0.5, limits",
       44100,
       {"--window", "30", "--step", "20", "--gate-dbfs", "-30", "--preemphasis", "0.5", "--low", "1", "--high", "6"},
       2048,
       0.5L,
       full,
       -30,
       30,
       20,
       1,
       6},
      {"short window in a long transform",
       24000,
       {"--fft", "2048", "--window", "10", "--step", "10"},
       2048,
       1,
       1,
       -80,
       10,
       10,
       0,
       0},
      {"calibrated, 2048 points", 16000, {"--fft", "2048"}, 2048, 1, 1, -80, 20, 10, 0, 0, true},
      {"calibrated with a floor", 16000, {"--fft", "2048", "--cal-floor"}, 2048, 1, 1, -80, 20, 10, 0, 0, true, true},
  };
  const zuk::test_support::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::int16_t> samples = test_signal(c.rate, 1, 0.4);
    write_wav(dir / "in.wav", c.rate, false, {samples});
    std::vector<std::string> args = c.args;
    std::vector<Real> cal;
    if (c.calibrated) {
      write_wav(dir / "noise.wav", c.rate, false, {test_signal(c.rate, 3, 0.4)});
      std::vector<std::string> made = {"--calibrate", (dir / "n.cal").string()};
      // The noise must be calibrated with the same transform settings as the take. --cal-floor is
      // left out because it is accepted only together with --cal.
      made.insert(made.end(), c.args.begin(), c.args.end() - (c.floor ? 1 : 0));
      made.push_back((dir / "noise.wav").string());
      ASSERT_EQ(run_zuk_run(made).status, 0);
      cal = calibration_values(read_file(dir / "n.cal"));
      // One value for each bin from 0 to half the transform, both ends included: 1025 for 2048
      // points.
      ASSERT_EQ(cal.size(), static_cast<std::size_t>(c.fft_size / 2 + 1));
      args.push_back("--cal");
      args.push_back((dir / "n.cal").string());
    }
    args.push_back((dir / "in.wav").string());
    const RunResult r = run_zuk_run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = zuk::analysis_test::parse_lines(r.out);

    const Real sample_ms = 1000.0L / c.rate;
    // For example, 30 ms at 44100 Hz is 1323 samples and a 20 ms step is 882. The step is rounded
    // only once, so a fractional one would let the frames drift away from their times.
    const int n = static_cast<int>(std::lround(c.window_ms * c.rate / 1000));
    const int step = static_cast<int>(std::lround(c.step_ms * c.rate / 1000));
    const int bins = c.fft_size / 2;
    zuk::reference::FrameSetup setup;
    setup.fft_size = c.fft_size;
    setup.preemphasis = c.preemphasis;
    setup.scale = c.scale;
    setup.sample_ms = sample_ms;
    // kHz times ms gives cycles per sample, and the transform size turns that into a bin. At 44100
    // Hz with 2048 points, 1 kHz is 46.44, so bin 46, and 6 kHz is 278.6, so bin 279. The defaults
    // leave out bin 0 and the topmost bin.
    setup.lo_bin = c.low_khz == 0 ? 1 : static_cast<int>(std::nearbyint(c.fft_size * c.low_khz * sample_ms));
    setup.hi_bin = c.high_khz == 0 ? bins - 1 : static_cast<int>(std::nearbyint(c.fft_size * c.high_khz * sample_ms));
    setup.cal = cal;
    setup.cal_floor = c.floor;

    // The frame for time 0 would be centred at the recording's start and begin before it. Frames
    // are skipped, time moving along, until one starts at 2 or later. With n = 400 and a step of
    // 80 the starts run -198, -118, -38, 42, so the first line is at 15 ms.
    long first = 2 - n / 2;
    double time = 0;
    while (first < 2) {
      first += step;
      time += c.step_ms;
    }
    std::size_t frames = 0, loud = 0;
    for (long f = first; f + n - 1 <= static_cast<long>(samples.size()); f += step, time += c.step_ms) {
      // Stops before reading past the end if zuk-run printed fewer lines than there are frames.
      ASSERT_LT(frames, lines.size());
      const auto& line = lines[frames++];
      EXPECT_EQ(line.time, std::to_string(std::lround(time)));
      const zuk::reference::Reference ref =
          zuk::reference::reference_frame(samples, static_cast<std::size_t>(f), n, setup);
      // Within 0.01 dB of the gate, rounding could decide either way. The frame has already been
      // counted and its time checked, so skipping it does not upset the alignment with the lines.
      if (std::fabs(static_cast<double>(ref.level - c.gate_db)) < 0.01) continue;  // too close to call
      // A loud frame prints its level and eight values; a quiet one has only eight fields.
      ASSERT_EQ(line.values.size(), ref.level > c.gate_db ? 9u : 8u) << line.time;
      if (line.values.size() == 8) continue;
      ++loud;
      // Allows half a unit of the one printed decimal, plus a little for rounding at the edge.
      EXPECT_NEAR(written(line.values[0]), static_cast<double>(ref.level), 0.0501) << line.time;
      const std::array<Real, 8> expected = ref.line_values();
      // Three decimals, and the drift of single-precision sums over up to
      // 2047 bins (see the moments reference test); a calibrated
      // spectrum's moments come from sums that nearly cancel, so they are
      // large and sensitive and get a wider relative allowance.
      for (std::size_t i = 0; i < 8; ++i) {
        const auto e = static_cast<double>(expected[i]);
        // For an expected 3.0 this allows 0.0013, or 0.004 when calibrated. The fixed part covers
        // the printed decimals, the relative part the drift.
        const double allowed = 0.001 + (c.calibrated ? 1e-3 : 1e-4) * std::fabs(e);
        EXPECT_NEAR(written(line.values[i + 1]), e, allowed) << line.time << " value " << i;
      }
    }
    // Catches surplus lines, which the check inside the loop cannot see.
    EXPECT_EQ(frames, lines.size());
    // Makes sure the value comparisons ran at all, and not just the checks on quiet frames.
    EXPECT_GE(loud, 4u);
  }
}

// The reference's mark of its calibrated powers over lo..hi: marked when a
// power is below 0 (or their sum 0 or less), nullopt when a power lies too
// near 0 to call its sign; and the share of the weight the negative powers
// carry.
struct ReferenceMark {
  std::optional<bool> marked;
  double share = 0;
};
ReferenceMark reference_mark(const std::vector<Real>& power, int lo, int hi) {
  Real positive = 0, negative = 0, largest = 0;
  // The largest magnitude in the range sets what counts as near 0, so the test for doubt does not
  // depend on how loud the frame is.
  for (int k = lo; k <= hi; ++k) largest = std::max<Real>(largest, std::fabs(power[static_cast<std::size_t>(k)]));
  bool below = false, doubtful = false;
  for (int k = lo; k <= hi; ++k) {
    const Real p = power[static_cast<std::size_t>(k)];
    (p > 0 ? positive : negative) += std::fabs(p);
    below = below || p < 0;
    doubtful = doubtful || std::fabs(p) < 1e-6L * largest;
  }
  ReferenceMark m;
  // Powers of 6, -1 and 3 give 1 / 10 = 0.1. A range that is all zeros would divide by 0, so its
  // share is set to 0.
  m.share = positive + negative > 0 ? static_cast<double>(negative / (positive + negative)) : 0;
  // The sum is tested as well, so a range of nothing but zeros is marked although no power in it
  // is below 0.
  if (positive - negative <= 0 || below) m.marked = true;
  else if (!doubtful) m.marked = false;
  return m;
}

// The flag and share in the CSV rows are checked against marks worked out from the reference's own
// powers, at both transform sizes. The summary on the error stream must then agree with the rows.
TEST(ZukRunInProcess, FramesWithNegativePowersAfterTheCalibrationAreFlagged) {
  const zuk::test_support::ScratchDir dir;
  const int rate = 16000;
  // A noise floor subtracted from a take that is quieter than it in some
  // bins of some frames.
  write_wav(dir / "noise.wav", rate, false, {zuk::analysis_test::white_noise(8000, 5, 1500)});
  const std::vector<std::int16_t> take = test_signal(rate, 0, 0.5);
  write_wav(dir / "take.wav", rate, false, {take});
  for (const std::string fft : {"1024", "2048"}) {
    SCOPED_TRACE(fft);
    const std::string cal = (dir / ("noise" + fft + ".cal")).string();
    // Each size gets a calibration of its own, since one made with another transform size is
    // refused.
    ASSERT_EQ(run_zuk_run({"--fft", fft, "--calibrate", cal, (dir / "noise.wav").string()}).status, 0);
    const RunResult r = run_zuk_run({"--fft", fft, "--cal", cal, "--csv", (dir / "take.wav").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> rows = zuk::test_support::split_lines(r.out);
    ASSERT_GT(rows.size(), 2u);
    EXPECT_TRUE(rows[0].ends_with(",flag,negative_share\r\n")) << rows[0];

    zuk::reference::FrameSetup setup;
    setup.fft_size = std::stoi(fft);
    setup.sample_ms = 1000.0L / rate;
    // Only what differs from the plain analysis is set here; the other fields, lo_bin among them,
    // keep the defaults of FrameSetup.
    setup.hi_bin = setup.fft_size / 2 - 1;
    setup.cal = calibration_values(read_file(cal));
    const int n = 320, step = 160;  // 20 ms, 10 ms
    // With these sizes the start goes from -158 to 2 in a single step.
    long first = 2 - n / 2;
    while (first < 2) first += step;
    // Row 0 is the header, so frames are matched with rows from 1 on.
    std::size_t flagged = 0, loud = 0, row = 1;
    for (long f = first; f + n - 1 <= static_cast<long>(take.size()); f += step, ++row) {
      ASSERT_LT(row, rows.size());
      const std::string& text = rows[row];
      const std::size_t share_at = text.rfind(',');
      // The share is the last field. The 3 takes off the comma and the two characters of the line
      // ending, which the split leaves on the row.
      const std::string share = text.substr(share_at + 1, text.size() - share_at - 3);
      const bool is_flagged = text.find(",cal-negative,") != std::string::npos;
      // A row that is not flagged must have an empty flag field right before its share, so no
      // other flag can slip through unnoticed.
      EXPECT_TRUE(is_flagged || text.find(",," + share + "\r\n") != std::string::npos) << text;
      const zuk::reference::Reference ref =
          zuk::reference::reference_frame(take, static_cast<std::size_t>(f), n, setup);
      // Written as a negation so that a level that is not a number would count as quiet too. -80
      // is the gate in force when no option sets one.
      if (!(ref.level > -80)) {
        EXPECT_FALSE(is_flagged) << text;  // quiet: no spectrum at all
        EXPECT_EQ(share, "") << text;
        continue;
      }
      ++loud;
      flagged += is_flagged ? 1 : 0;
      const ReferenceMark expected = reference_mark(ref.power, setup.lo_bin, setup.hi_bin);
      // Where the reference cannot call the sign, the flag is left unchecked, but the frame still
      // counts and its share is still compared.
      if (expected.marked) {
        EXPECT_EQ(is_flagged, *expected.marked) << text;
      }
      ASSERT_FALSE(share.empty()) << text;
      // Half a unit of the fourth decimal, plus a little slack.
      EXPECT_NEAR(std::stod(share), expected.share, 0.00006) << text;
    }
    EXPECT_EQ(row, rows.size());
    // The recordings must yield both kinds of loud frame; with all or none flagged, the comparison
    // would say little.
    EXPECT_GT(flagged, 3u);
    EXPECT_LT(flagged, loud);
    // The summary counts against loud frames only, so quiet rows must stay out of both figures.
    EXPECT_TRUE(says(r, std::to_string(flagged) + " of " + std::to_string(loud) + " loud frames")) << r.err;
  }
}

}  // namespace
