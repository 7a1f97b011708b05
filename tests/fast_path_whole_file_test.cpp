// Whole result and calibration files from zuk (its fast pieces) against
// the same runs over the plain reference pieces, called here in-process.
// The files must be equal byte for byte, and a run that fails must fail
// with the same report after the same lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <strings.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/fallback_counts.h"
#include "core/number_text.h"
#include "core/precision.h"
#include "core/runtime_error.h"
#include "core/settings.h"
#include "core/settings_rules.h"
#include "core/simd_level.h"
#include "host/host_link.h"
#include "host/process_end.h"
#include "host/startup.h"
#include "runs/analysis_choices.h"
#include "runs/analysis_run.h"
#include "runs/calibration_file.h"
#include "runs/calibration_run.h"
#include "runs/pieces.h"
#include "signal/sample_source.h"
#include "spectrum/bin_tables.h"
#include "tests/support/blackbox.h"

namespace zuk::fast_test {
namespace {

using blackbox::TempDir;

// One run as the host starts it.
struct RunSetup {
  std::string sample_ms = "0.045351473922902494";  // 22.05 kHz
  std::string scale = "1";
  std::vector<std::string> args = {"/W:20", "/T:10"};
  std::vector<std::int16_t> samples;
};

// The settings start-up makes of it (no window prompt: windows fit).
Settings settings_of(const RunSetup& run, const std::string& cal_name) {
  Settings s;
  s.sample_ms = to_double(parse_real_or_zero(run.sample_ms));
  s.start_ms = 0;
  s.amp_factor = amp_factor_of_scale(to_double(parse_real_or_zero(run.scale)));
  s.sname = "s1";
  for (const std::string& arg : run.args) {
    if (arg == "/C") s.calibrate = true;
    parse_switch(s.window_ms, arg, "/W:");
    parse_switch(s.step_ms, arg, "/T:");
    parse_switch(s.low_khz, arg, "/I:");
    parse_switch(s.high_khz, arg, "/F:");
  }
  apply_default_window_and_limit(s);
  settle_step_and_window(s);
  s.cal_name = cal_name;
  return s;
}

// The result lines as the run hands them over.
class LineSink final : public AnalysisSink {
 public:
  explicit LineSink(std::string& lines) : lines_(lines) {}
  void frame(const AnalysisFrame& frame) override {
    lines_.append(frame.line);
    lines_ += "\r\n";
  }

 private:
  std::string& lines_;
};

// Both runs over the plain reference pieces, in this process.
struct ReferenceRun {
  std::string lines;                  // the whole lines of the analysis run
  std::optional<RuntimeError> error;  // the error that ended the run, if any
  std::unique_ptr<CalibrationSums> sums = std::make_unique<CalibrationSums>();
};

ReferenceRun reference_run(const Settings& s, const std::vector<std::int16_t>& samples) {
  ReferenceRun run;
  const std::vector<std::uint8_t> stream = standin::samples_to_bytes(samples);
  MemorySampleSource source(stream, 4096);
  LineSink sink(run.lines);
  try {
    if (s.calibrate) {
      run_calibration_with<ReferencePieces>(s, source, *run.sums);
    } else {
      EXPECT_EQ(run_analysis_with<ReferencePieces>(s, source, sink), AnalysisEnd::DONE);
    }
  } catch (const RuntimeError& e) {
    run.error = e;
  }
  return run;
}

blackbox::HostResult run_zuk(const TempDir& dir, const RunSetup& run, const std::vector<std::string>& extra_args) {
  blackbox::HostScript script = blackbox::host_script(dir, run.args);
  for (const std::string& a : extra_args) script.args.push_back(a);
  script.sample_ms = run.sample_ms;
  script.scale = run.scale;
  script.stream = standin::samples_to_bytes(run.samples);
  script.timeout_ms = 60000;
  return blackbox::run_zuk(script);
}

// The analysis run, optionally with a calibration file in dir.
void expect_same_analysis(const RunSetup& run, const std::string& cal_file = "") {
  TempDir dir;
  if (!cal_file.empty()) blackbox::write_file(dir / "cal.txt", cal_file);
  const Settings s = settings_of(run, cal_file.empty() ? "" : (dir / "cal.txt").string());
  const ReferenceRun ref = reference_run(s, run.samples);
  const blackbox::HostResult zuk =
      run_zuk(dir, run, cal_file.empty() ? std::vector<std::string>{} : std::vector<std::string>{"cal.txt"});
  const std::string result = blackbox::read_file(dir / "result.txt");
  EXPECT_EQ(result.size(), ref.lines.size());
  EXPECT_TRUE(result == ref.lines)
      << "first difference at byte "
      << std::mismatch(result.begin(), result.end(), ref.lines.begin(), ref.lines.end()).first - result.begin();
  EXPECT_EQ(zuk.error_report, ref.error ? error_report_text(ref.error->code, ref.error->place) : "");
}

std::string calibration_of(const RunSetup& run) {
  TempDir dir;
  RunSetup cal_run = run;
  cal_run.args.push_back("/C");
  const Settings s = settings_of(cal_run, (dir / "expected.txt").string());
  const ReferenceRun ref = reference_run(s, run.samples);
  EXPECT_FALSE(ref.error);
  EXPECT_GT(ref.sums->loud_frames, 0);
  write_calibration(s.cal_name, ref.sums->sums, ref.sums->loud_frames);
  const blackbox::HostResult zuk = run_zuk(dir, cal_run, {"cal.txt"});
  EXPECT_EQ(zuk.error_report, "");
  const std::string expected = blackbox::read_file(dir / "expected.txt");
  EXPECT_EQ(blackbox::read_file(dir / "cal.txt"), expected);
  return expected;
}

// Low-passed noise, as a voice recording's spectrum falls off.
std::vector<std::int16_t> shaped_noise(std::size_t count, std::uint32_t seed, double amplitude) {
  std::vector<std::int16_t> s(count);
  std::uint32_t x = seed * 2654435761u + 1;
  double y = 0;
  for (std::size_t i = 0; i < count; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    y = 0.6 * y + (static_cast<double>(x) / 4294967296.0 - 0.5);
    s[i] = static_cast<std::int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, y * amplitude))));
  }
  return s;
}

// Noise bursts, silence, a constant stretch (all pre-emphasised values 0,
// so every weight sum of its moments is 0) and full-scale alternation.
std::vector<std::int16_t> mixed(std::size_t count) {
  std::vector<std::int16_t> s = shaped_noise(count, 3, 20000);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t part = (i * 8) / count;
    if (part == 1) s[i] = 0;
    if (part == 3) s[i] = 4321;
    if (part == 5) s[i] = static_cast<std::int16_t>(i % 2 == 0 ? 32767 : -32767);
    if (part == 6) s[i] = static_cast<std::int16_t>(s[i] / 1000);
  }
  return s;
}

// These runs use the level ZUK_SIMD_LEVEL caps both this process and zuk
// at (run them once with each: SSE2, AVX2, AVX512); this says which, and
// refuses to pass for a level the processor lacks, whose runs would
// silently test a lower one.
TEST(FastPathWholeFile, SaysItsLevel) {
  const char* asked = std::getenv("ZUK_SIMD_LEVEL");
  std::printf("fast pieces at %s (ZUK_SIMD_LEVEL %s; the processor has up to %s)\n", simd_level_name(simd_level()),
              asked != nullptr ? asked : "unset", simd_level_name(best_simd_level()));
  if (asked != nullptr && strcasecmp(asked, simd_level_name(simd_level())) != 0)
    GTEST_SKIP() << "ZUK_SIMD_LEVEL=" << asked << " names no level, or one this processor lacks: these runs test "
                 << simd_level_name(simd_level());
}

TEST(FastPathWholeFile, ShapedNoiseAt22kHz) {
  RunSetup run;
  run.samples = shaped_noise(3 * 22050, 1, 12000);
  expect_same_analysis(run);
}

TEST(FastPathWholeFile, MixedSignalWithLimitsAndOddSteps) {
  RunSetup run;
  run.sample_ms = "0.125";
  run.args = {"/W:20", "/T:7.5", "/I:0.3", "/F:3"};
  run.samples = mixed(4 * 8000);
  expect_same_analysis(run);
  run.sample_ms = "0.0226757369614512";  // 44.1 kHz, frames of 1023 samples
  run.args = {"/W:23.2", "/T:5"};
  run.samples = mixed(3 * 44100);
  expect_same_analysis(run);
}

TEST(FastPathWholeFile, SmallAndNegativeScales) {
  RunSetup run;
  run.samples = mixed(2 * 22050);
  for (const char* scale : {"-1", "1e-3", "1e-40"}) {
    run.scale = scale;
    expect_same_analysis(run);
  }
}

// The calibration run's file, and an analysis run that subtracts it (and
// one whose calibration values dominate the power).
TEST(FastPathWholeFile, CalibrationAndCalibratedAnalysis) {
  RunSetup run;
  run.samples = shaped_noise(2 * 22050, 7, 8000);
  const std::string cal_file = calibration_of(run);
  run.samples = mixed(2 * 22050);
  expect_same_analysis(run, cal_file);
  std::string dominant;
  for (int k = 0; k < BIN_TABLE_SIZE; ++k) dominant += k % 2 == 0 ? "3e15\r\n" : "1e-30\r\n";
  expect_same_analysis(run, dominant);
}

// Quarter-seconds of short patterns of small integers (-4 .. 4 times a
// power of two, periods of 1 to 64 samples): exact small values are what
// lands a twiddle product near a rounding boundary of the singles, so many
// of these frames have a stage of the transform formed again by its exact
// fallback. zuk's file must still be the reference's; the fast pieces run
// here on the same samples show that the fallback was taken.
std::vector<std::int16_t> small_patterns(int pieces) {
  std::vector<std::int16_t> s;
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>(state >> 33);
  };
  for (int piece = 0; piece < pieces; ++piece) {
    const int period = 1 + next() % 64, shift = next() % 13;
    std::int16_t pattern[64];
    for (int i = 0; i < period; ++i) pattern[i] = static_cast<std::int16_t>((next() % 9 - 4) * (1 << shift));
    for (int i = 0; i < 22050 / 4; ++i) s.push_back(pattern[i % period]);
  }
  return s;
}

TEST(FastPathWholeFile, SmallIntegerPatternsThroughTheTransformsFallback) {
  RunSetup run;
  run.samples = small_patterns(24);
  const std::uint64_t before = fallback_count(Fallback::TRANSFORM);
  std::string lines;
  LineSink sink(lines);
  const std::vector<std::uint8_t> stream = standin::samples_to_bytes(run.samples);
  MemorySampleSource source(stream, 4096);
  EXPECT_EQ(run_analysis_with<FastPieces>(settings_of(run, ""), source, sink), AnalysisEnd::DONE);
  EXPECT_GT(fallback_count(Fallback::TRANSFORM), before);
  expect_same_analysis(run);
}

// Scales so large that a frame overflows the singles: the same lines
// before it, then the same report (pre-emphasis, bin power, moments).
TEST(FastPathWholeFile, OverflowEndsTheRunAtTheSameFrame) {
  RunSetup run;
  run.samples = std::vector<std::int16_t>(22050, 0);
  const std::vector<std::int16_t> burst = shaped_noise(22050, 5, 30000);
  run.samples.insert(run.samples.end(), burst.begin(), burst.end());
  for (const char* scale : {"1e35", "3e33", "3e17", "1e14"}) {
    run.scale = scale;
    expect_same_analysis(run);
  }
}

// zuk computes the moments of two loud frames at once, holding the first
// frame's line until the second arrives; a quiet frame or the end of the
// stream finishes a held frame alone. The lines must come out the same.

bool is_quiet_line(const std::string& line) {
  return line.find("\t0.000\t0.000\t0.000\t0.000\t0.000\t0.000\t0.000\t0.000 t=") != std::string::npos;
}

// The lengths of the runs of loud lines, in order.
std::vector<int> loud_runs(const std::string& lines) {
  std::vector<int> runs;
  int run = 0;
  for (std::size_t at = 0, end; (end = lines.find("\r\n", at)) != std::string::npos; at = end + 2) {
    if (!is_quiet_line(lines.substr(at, end - at))) {
      ++run;
    } else if (run > 0) {
      runs.push_back(run);
      run = 0;
    }
  }
  if (run > 0) runs.push_back(run);
  return runs;
}

// Silence of 3 to 2 + `longest` steps of 10 ms at 22.05 kHz (each long
// enough for a quiet frame), then noise of 20 to 220 * `longest` samples
// (1 to about `longest` + 2 loud frames), `count` times.
std::vector<std::int16_t> stretches(std::uint32_t seed, int count, int longest, bool end_loud) {
  std::vector<std::int16_t> s;
  std::uint32_t x = seed;
  auto next = [&] {
    x = x * 1664525u + 1013904223u;
    return static_cast<int>(x >> 16);
  };
  for (int k = 0; k < count; ++k) {
    s.insert(s.end(), static_cast<std::size_t>(221 * (3 + next() % longest)), 0);
    if (k == count - 1 && !end_loud) break;
    // The last noise fills whole frames up to the end of the stream.
    const int length = 20 * (1 + next() % (11 * longest)) + (k == count - 1 ? 441 : 0);
    const std::vector<std::int16_t> noise =
        shaped_noise(static_cast<std::size_t>(length), seed + static_cast<std::uint32_t>(k), 9000);
    s.insert(s.end(), noise.begin(), noise.end());
  }
  return s;
}

std::string last_line(const std::string& lines) {
  const std::size_t end = lines.size() - 2;
  const std::size_t start = lines.rfind("\r\n", end - 1);
  return lines.substr(start == std::string::npos ? 0 : start + 2, end - (start == std::string::npos ? 0 : start + 2));
}

TEST(FastPathWholeFile, LoudAndQuietFramesInEveryAlternation) {
  RunSetup run;
  std::vector<int> seen_runs;
  // Steps shorter than the window (each sample in two frames) and longer.
  for (const char* step : {"/T:10", "/T:27"}) {
    run.args = {"/W:20", step};
    for (bool end_loud : {false, true}) {
      run.samples = stretches(step[3] == '1' ? 1 : 2, 40, 5, end_loud);
      const ReferenceRun ref = reference_run(settings_of(run, ""), run.samples);
      ASSERT_FALSE(ref.error);
      const std::vector<int> runs = loud_runs(ref.lines);
      seen_runs.insert(seen_runs.end(), runs.begin(), runs.end());
      EXPECT_NE(is_quiet_line(last_line(ref.lines)), end_loud);
      expect_same_analysis(run);
    }
  }
  // Single loud frames between quiet ones, and runs of odd and even lengths.
  for (int length : {1, 2, 3, 4}) EXPECT_NE(std::count(seen_runs.begin(), seen_runs.end(), length), 0) << length;
}

// Noise that grows louder (twice the amplitude every 10 steps, to full
// scale) after silence, at scales where some frame overflows the singles
// in its bin power or its moments: the run must end at
// that frame with the same lines before it, whatever the frame's place in
// the four loud frames whose moments are computed together (the loud lines
// before it, counted modulo 4).
TEST(FastPathWholeFile, OverflowInEveryPlaceOfAGroupOfLoudFrames) {
  RunSetup run;
  const std::vector<std::int16_t> noise = shaped_noise(22050, 13, 30000);
  std::vector<std::string> cases;  // the failing site and the frame's place in its group
  // Noise that starts 0 to 3 steps later shifts the loud frames' places.
  for (const std::size_t skip : {0u, 220u, 441u, 661u}) {
    run.samples = std::vector<std::int16_t>(2205 + skip, 0);
    for (std::size_t i = skip; i < noise.size(); ++i)
      run.samples.push_back(static_cast<std::int16_t>(
          std::lround(noise[i] * std::exp2((static_cast<double>(i) - static_cast<double>(noise.size())) / 2205))));
    for (double base : {1e21, 1e20, 1e17}) {
      for (int j = 0; j < 12; ++j) {
        char scale[32];
        std::snprintf(scale, sizeof scale, "%.17g", base * std::exp2(j / 6.0));
        run.scale = scale;
        const ReferenceRun ref = reference_run(settings_of(run, ""), run.samples);
        if (ref.error) {
          const std::vector<int> runs = loud_runs(ref.lines);
          const int before =
              ref.lines.empty() || is_quiet_line(last_line(ref.lines)) || runs.empty() ? 0 : runs.back();
          cases.push_back(std::to_string(ref.error->place.segment) + ":" +
                          std::to_string(ref.error->place.offset) + " place " + std::to_string(before % 4));
        }
        expect_same_analysis(run);
      }
    }
  }
  // With this signal a bin power beyond the singles comes only in the
  // first two loud frames; the moments' overflow in every place.
  for (const char* c : {"3:1 place 0", "3:1 place 1", "3:2 place 0", "3:2 place 1", "3:2 place 2", "3:2 place 3"})
    EXPECT_NE(std::count(cases.begin(), cases.end(), c), 0) << c;
}

// zuk-run's own runs: the longer transforms and the choices beyond the
// host's, over the fast pieces against the reference pieces of the same
// size (zuk itself never runs them). Lines, marks and calibration sums.
struct ChoiceRun {
  std::string lines;
  std::vector<std::int64_t> cal_negative;
  std::optional<RuntimeError> error;
};

class MarkedLineSink final : public AnalysisSink {
 public:
  explicit MarkedLineSink(ChoiceRun& run) : run_(run) {}
  void frame(const AnalysisFrame& frame) override {
    run_.lines.append(frame.line);
    run_.lines += "\r\n";
    if (frame.cal_negative) run_.cal_negative.push_back(frame.index);
  }

 private:
  ChoiceRun& run_;
};

template <class Pieces>
ChoiceRun choice_run(const Settings& s, const std::vector<std::uint8_t>& stream, const AnalysisChoices& choices) {
  ChoiceRun run;
  MemorySampleSource source(stream, 3000);
  MarkedLineSink sink(run);
  try {
    EXPECT_EQ(run_analysis_with<Pieces>(s, source, sink, nullptr, choices), AnalysisEnd::DONE);
  } catch (const RuntimeError& e) {
    run.error = e;
  }
  return run;
}

template <int Log2>
void expect_same_with_choices(const std::string& sample_ms, const std::string& window_ms) {
  TempDir dir;
  RunSetup run;
  run.sample_ms = sample_ms;
  run.args = {"/W:" + window_ms, "/T:11", "/I:0.2"};
  run.samples = mixed(3 * 44100);
  const std::vector<std::uint8_t> stream = standin::samples_to_bytes(run.samples);

  // A calibration of their own size, from another noise.
  Settings cal_settings = settings_of(run, "");
  auto ref_sums = std::make_unique<CalibrationSumsOf<Log2>>();
  auto fast_sums = std::make_unique<CalibrationSumsOf<Log2>>();
  const std::vector<std::uint8_t> noise = standin::samples_to_bytes(shaped_noise(44100, 9, 15000));
  const AnalysisChoices calibration_choices{0.95, -20, false, false};
  MemorySampleSource ref_source(noise, 4096), fast_source(noise, 1000);
  run_calibration_with<ReferencePiecesOf<Log2>>(cal_settings, ref_source, *ref_sums, calibration_choices);
  run_calibration_with<FastPiecesOf<Log2>>(cal_settings, fast_source, *fast_sums, calibration_choices);
  ASSERT_GT(ref_sums->loud_frames, 0);
  EXPECT_EQ(fast_sums->loud_frames, ref_sums->loud_frames);
  EXPECT_EQ(std::memcmp(fast_sums->sums, ref_sums->sums, sizeof ref_sums->sums), 0);
  write_calibration((dir / "cal.txt").string(), ref_sums->sums, ref_sums->loud_frames);

  const AnalysisChoices cases[] = {
      {},                        // the host's choices, with the longer transform
      {0, -95, false, false},    // no pre-emphasis, a lower gate
      {0.97, -30, false, true},  // a coefficient, calibrated and marked
      {0.5, -80, true, true},    // with the floor
  };
  for (const AnalysisChoices& c : cases) {
    SCOPED_TRACE(std::to_string(TransformSizes<Log2>::FFT_SIZE) + " points, pre-emphasis " +
                 std::to_string(c.preemphasis) + ", gate " + std::to_string(c.gate_db));
    const Settings s = settings_of(run, c.flag_cal_negative ? (dir / "cal.txt").string() : "");
    const ChoiceRun ref = choice_run<ReferencePiecesOf<Log2>>(s, stream, c);
    const ChoiceRun fast = choice_run<FastPiecesOf<Log2>>(s, stream, c);
    EXPECT_FALSE(ref.error);
    EXPECT_FALSE(fast.error);
    EXPECT_GT(ref.lines.size(), 1000u);
    EXPECT_TRUE(fast.lines == ref.lines)
        << "first difference at byte "
        << std::mismatch(fast.lines.begin(), fast.lines.end(), ref.lines.begin(), ref.lines.end()).first -
               fast.lines.begin();
    EXPECT_EQ(fast.cal_negative, ref.cal_negative);
    if (c.flag_cal_negative && !c.cal_floor) {
      EXPECT_FALSE(ref.cal_negative.empty());
    }
  }
}

TEST(FastPathWholeFile, LongerTransformsAndChoicesOfZukRun) {
  expect_same_with_choices<11>("0.020833333333333332", "40");  // 48 kHz, frames of 1920 samples
  expect_same_with_choices<12>("0.022675736961451247", "90");  // 44.1 kHz, frames of 3969 samples
}

}  // namespace
}  // namespace zuk::fast_test
