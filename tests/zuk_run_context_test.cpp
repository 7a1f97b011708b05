// What zuk-run says about how a result was made, and the mistakes it no
// longer lets pass: the settings file beside every result file, the context
// file of a calibration and its check, frequency limits that leave no bin,
// and mistyped options. The built zuk-run, on recordings written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/zuk_run_support.h"

namespace {

namespace fs = std::filesystem;
using namespace zuk::zuk_run_support;
using Json = nlohmann::json;

Json read_json(const fs::path& path) { return Json::parse(read_file(path)); }

bool says(const RunResult& r, const std::string& text) {
  return r.err.find(text) != std::string::npos;
}

// The loud lines of zuk's result text: a level and eight moments after the
// time (nine tabs); a quiet line has no level (eight).
std::int64_t loud_lines(const std::string& result) {
  std::int64_t loud = 0;
  for (const std::string& line : zuk::test_support::split_lines(result)) {
    if (std::count(line.begin(), line.end(), '\t') == 9) ++loud;
  }
  return loud;
}

TEST(ZukRunContext, SettingsFileBesideEveryResultFile) {
  const zuk::test_support::ScratchDir dir;
  write_wav(dir / "a.wav", 16000, false, {test_signal(16000, 0)});
  write_wav(dir / "b.wav", 44100, false, {test_signal(44100, 1)});
  write_file(dir / "fixed.cal", "2.5\r\n1.5\r\n");

  // 40 ms at 44.1 kHz is more than 1024 samples: with zuk's transform kept
  // (--fft 1024) zuk asks, zuk-run answers the longest window, and the
  // step is half of that answer.
  const RunResult r = run_zuk_run({"--out-dir", (dir / "out").string(), "--fft", "1024", "--window", "40", "--high",
                                   "5", "--cal", (dir / "fixed.cal").string(),
                                   (dir / "a.wav").string(), (dir / "b.wav").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json b = read_json(dir / "out" / "b.settings.json");
  EXPECT_EQ(b["result_file"], "b.txt");
  EXPECT_EQ(b["format"], "zuk lines");
  EXPECT_FALSE(b["zuk_run_version"].get<std::string>().empty());
  ASSERT_EQ(b["recordings"].size(), 1u);
  const Json& rb = b["recordings"][0];
  EXPECT_EQ(rb["recording"], (dir / "b.wav").string());
  EXPECT_EQ(rb["label"], "b");
  EXPECT_EQ(rb["sampling_rate_hz"], 44100);
  EXPECT_EQ(rb["sample_ms"], 1000.0 / 44100);
  EXPECT_EQ(rb["window"]["samples"], 1024);
  EXPECT_EQ(rb["window"]["ms"], 1024 * (1000.0 / 44100));
  EXPECT_EQ(rb["step"]["ms"], 512 * (1000.0 / 44100));
  EXPECT_EQ(rb["step"]["samples"], 512);
  EXPECT_EQ(rb["fft_size"], 1024);
  EXPECT_EQ(rb["preemphasis"]["name"], "first-difference");
  EXPECT_EQ(rb["preemphasis"]["coefficient"], 1);
  EXPECT_EQ(rb["gate"]["level_db"], -80);
  EXPECT_EQ(rb["scale"], 1);
  // Round(1024 * 5 / 44.1) = 116; the lower limit 0 gives bin 0, moved to 1.
  EXPECT_EQ(rb["high"]["bin"], 116);
  EXPECT_EQ(rb["high"]["khz"], 116 / (1024 * (1000.0 / 44100)));
  EXPECT_EQ(rb["low"]["bin"], 1);
  EXPECT_EQ(rb["calibration"]["file"], (dir / "fixed.cal").string());
  EXPECT_EQ(rb["calibration"]["sha256"],
            "3e74b394c24d879a628542f46bc6d0b9b18e23ee841b99c51ba1f35837e08490");

  const Json a = read_json(dir / "out" / "a.settings.json");
  const Json& ra = a["recordings"][0];
  EXPECT_EQ(ra["window"]["samples"], 640);
  EXPECT_EQ(ra["window"]["ms"], 40);
  EXPECT_EQ(ra["step"]["ms"], 20);
  EXPECT_EQ(ra["high"]["bin"], 320);

  // One result file for several recordings: one settings file listing them.
  const RunResult joined = run_zuk_run({"--csv", "-o", (dir / "all.csv").string(),
                                        (dir / "a.wav").string(), (dir / "b.wav").string()});
  ASSERT_EQ(joined.status, 0) << joined.err;
  const Json all = read_json(dir / "all.settings.json");
  EXPECT_EQ(all["format"], "csv");
  ASSERT_EQ(all["recordings"].size(), 2u);
  EXPECT_EQ(all["recordings"][1]["window"]["samples"], 882);  // 20 ms at 44.1 kHz
  EXPECT_TRUE(all["recordings"][1]["calibration"].is_null());
}

TEST(ZukRunContext, CalibrationContextWrittenAndChecked) {
  const zuk::test_support::ScratchDir dir;
  const std::vector<std::int16_t> noise = test_signal(16000, 2);
  write_wav(dir / "noise.wav", 16000, false, {noise});
  write_wav(dir / "take.wav", 16000, false, {test_signal(16000, 0)});
  write_wav(dir / "other.wav", 22050, false, {test_signal(22050, 0)});
  const std::string cal = (dir / "room.cal").string();

  const RunResult made = run_zuk_run({"--calibrate", cal, "--scale", "0.5", (dir / "noise.wav").string()});
  ASSERT_EQ(made.status, 0) << made.err;
  // As many frames as zuk finds loud in an analysis of the same recording.
  DirectRun direct{noise, 16000, {}, "0", "0.5", "noise", dir.dir()};
  const std::int64_t loud = loud_lines(direct_result(direct));
  EXPECT_GT(loud, 10);
  EXPECT_TRUE(says(made, "averaged " + std::to_string(loud) + " frames")) << made.err;
  const Json context = read_json(cal + ".json");
  EXPECT_EQ(context["sampling_rate_hz"], 16000);
  EXPECT_EQ(context["window"]["samples"], 320);
  EXPECT_EQ(context["window"]["ms"], 20);
  EXPECT_EQ(context["fft_size"], 1024);
  EXPECT_EQ(context["preemphasis"]["name"], "first-difference");
  EXPECT_EQ(context["scale"], 0.5);
  EXPECT_EQ(context["loud_frames_averaged"], loud);
  // Counted block by block as the stream goes to zuk: a longer recording,
  // a window of 5 ms and a step longer than it and not a whole number of
  // samples, so that frames straddle the blocks and samples between them
  // are never read.
  const std::vector<std::int16_t> longer = test_signal(44100, 3, 4.0);
  write_wav(dir / "long.wav", 44100, false, {longer});
  const RunResult made_long = run_zuk_run({"--calibrate", (dir / "long.cal").string(), "--window", "5", "--step",
                                           "23.7", (dir / "long.wav").string()});
  ASSERT_EQ(made_long.status, 0) << made_long.err;
  const std::int64_t loud_long =
      loud_lines(direct_result(DirectRun{longer, 44100, {"/W:5", "/T:23.7"}, "0", "1", "long", dir.dir()}));
  EXPECT_GT(loud_long, 100);
  EXPECT_TRUE(says(made_long, "averaged " + std::to_string(loud_long) + " frames")) << made_long.err;

  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> said;
  };
  const std::string take = (dir / "take.wav").string(), other = (dir / "other.wav").string();
  const Case cases[] = {
      {{"--scale", "0.5", take}, 0, {}},
      {{"--scale", "0.5", other}, 1, {"other.wav", "22050 Hz", "16000 Hz", "--force-cal"}},
      {{take}, 1, {"a scale of 0.5 (this run: 1)"}},
      {{"--scale", "0.5", "--window", "25", take}, 1, {"320 samples", "400 samples"}},
      {{"--scale", "0.5", "--force-cal", other}, 0, {"22050 Hz", "16000 Hz", "used all the same"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--cal", cal};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args.back() + " " + args[2]);
    const RunResult r = run_zuk_run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out.empty(), c.status != 0);
    for (const std::string& s : c.said) EXPECT_TRUE(says(r, s)) << r.err;
    // Accepted without a word on the calibration's context (the count of
    // frames the subtraction leaves no spectrum in is another matter).
    if (c.said.empty()) {
      EXPECT_FALSE(says(r, "calibration file")) << r.err;
    }
  }

  // Without its context file (as zuk makes it under its host) the spectrum
  // is used, with a note; a context file that cannot be read refuses it.
  fs::copy_file(cal, dir / "bare.cal");
  const RunResult bare = run_zuk_run({"--cal", (dir / "bare.cal").string(), other});
  EXPECT_EQ(bare.status, 0) << bare.err;
  EXPECT_TRUE(says(bare, "bare.cal has no bare.cal.json")) << bare.err;
  DirectRun subtracted{test_signal(22050, 0), 22050, {"bare.cal"}, "0", "1", "other", dir.dir()};
  EXPECT_EQ(bare.out, direct_result(subtracted));
  write_file(cal + ".json", "{\"sampling_rate_hz\": 16000");
  const RunResult broken = run_zuk_run({"--cal", cal, "--scale", "0.5", take});
  EXPECT_EQ(broken.status, 1);
  EXPECT_TRUE(says(broken, "cannot read " + cal + ".json")) << broken.err;
}

TEST(ZukRunContext, FrequencyLimitsThatLeaveNoBinAreRefused) {
  const zuk::test_support::ScratchDir dir;
  const std::vector<std::int16_t> samples = test_signal(16000, 0);
  write_wav(dir / "in.wav", 16000, false, {samples});
  const std::string in = (dir / "in.wav").string();
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> said;
  };
  const Case refused[] = {
      {{"--low", "9"}, {"--low 9 kHz", "8 kHz", "16000 Hz"}},
      {{"--low", "9", "--high", "2"}, {"--low 9 kHz", "--high 2 kHz", "16000 Hz"}},
      {{"--low", "3", "--high", "3"}, {"--low 3 kHz", "--high 3 kHz", "16000 Hz"}},
      {{"--low", "9", "--high", "30"}, {"--low 9 kHz", "--high 30 kHz", "8 kHz", "16000 Hz"}},
      {{"--high", "-1"}, {"--low 0 kHz", "--high -1 kHz", "16000 Hz"}},
      // Below half the rate, but nearest to bin 512, which never counts.
      {{"--low", "7.997"}, {"--low 7.997 kHz", "bins 512 and 511", "16000 Hz"}},
  };
  for (const Case& c : refused) {
    std::vector<std::string> args = c.args;
    args.push_back(in);
    SCOPED_TRACE(args[0] + " " + args[1]);
    const RunResult r = run_zuk_run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(says(r, "no bin is left for the moments")) << r.err;
    for (const std::string& s : c.said) EXPECT_TRUE(says(r, s)) << r.err;
  }

  // Above half the rate: capped, as zuk caps it, with a note.
  const RunResult capped = run_zuk_run({"--high", "30", in});
  ASSERT_EQ(capped.status, 0) << capped.err;
  EXPECT_TRUE(says(capped, "--high 30 kHz is above half the sampling rate (8 kHz at 16000 Hz)"))
      << capped.err;
  DirectRun direct{samples, 16000, {"/F:30"}, "0", "1", "in", dir.dir()};
  EXPECT_EQ(capped.out, direct_result(direct));
}

TEST(ZukRunContext, MistypedOptionsSuggestTheNearestOne) {
  struct Case {
    std::string given;
    std::string said;
  };
  const Case cases[] = {
      {"--windwo", "unknown option --windwo; did you mean --window?"},
      {"--widnow=30", "unknown option --widnow; did you mean --window?"},
      {"-csv", "did you mean --csv?"},
      {"--calib", "did you mean --calibrate?"},
      {"--hihg", "did you mean --high?"},
      {"--force-call", "did you mean --force-cal?"},
      {"--foo", "unknown option --foo (zuk-run --help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    const RunResult r = run_zuk_run({c.given, "x.wav"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(says(r, c.said)) << r.err;
  }
}

}  // namespace
