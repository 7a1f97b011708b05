// The runs called in-process, as a program embedding zuk calls them: a
// stream in memory, the frames' values and lines through a sink. The lines
// must be zuk's own, byte for byte, and the values must be the ones the
// lines show.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/number_text.h"
#include "core/precision.h"
#include "core/runtime_error.h"
#include "core/settings.h"
#include "runs/analysis_run.h"
#include "runs/calibration_file.h"
#include "runs/calibration_run.h"
#include "signal/frame_level.h"
#include "signal/sample_source.h"
#include "tests/support/blackbox.h"

namespace zuk::in_process_test {
namespace {

struct Recorded {
  AnalysisFrame values;
  std::string line;
};

class RecordingSink final : public AnalysisSink {
 public:
  void begin() override { ++begun; }
  void frame(const AnalysisFrame& frame) override { frames.push_back({frame, std::string(frame.line)}); }
  void end() override { ++ended; }

  std::vector<Recorded> frames;
  int begun = 0, ended = 0;
};

// 8 kHz, start_ms 0, scale 1, label "s1": the host script's settings, with /W:20 /T:10.
Settings host_settings() {
  Settings s;
  s.sample_ms = 0.125;
  s.window_ms = 20;
  s.step_ms = 10;
  s.amp_factor = to_double(std::sqrt(2.0L));
  s.high_khz = 4;
  s.sname = "s1";
  return s;
}

std::vector<std::int16_t> bursts() {
  std::vector<std::int16_t> s = blackbox::noise(8000, 3, 12000);
  for (std::size_t i = 2000; i < 3500; ++i) s[i] = 0;  // quiet frames between loud ones
  return s;
}

TEST(InProcessRun, AnalysisGivesZuksLinesAndTheirValues) {
  const std::vector<std::int16_t> samples = bursts();
  const std::vector<std::uint8_t> stream = blackbox::bytes_of(samples);
  blackbox::TempDir dir;
  blackbox::HostScript script = blackbox::host_script(dir);
  script.stream = stream;
  const blackbox::HostResult zuk = blackbox::run_zuk(script);
  ASSERT_EQ(zuk.error_report, "");
  const std::string expected = blackbox::read_file(dir / "result.txt");

  // Reads of every size, odd ones included, give the same frames.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{999}, std::size_t{4096}, SIZE_MAX}) {
    SCOPED_TRACE(chunk);
    MemorySampleSource source(stream, chunk);
    RecordingSink sink;
    const Settings s = host_settings();
    ASSERT_EQ(run_analysis(s, source, sink), AnalysisEnd::DONE);
    EXPECT_EQ(sink.begun, 1);
    EXPECT_EQ(sink.ended, 1);
    std::string lines;
    int loud = 0, quiet = 0;
    for (std::size_t i = 0; i < sink.frames.size(); ++i) {
      const AnalysisFrame& f = sink.frames[i].values;
      const std::string& line = sink.frames[i].line;
      lines += line + "\r\n";
      EXPECT_EQ(f.index, static_cast<std::int64_t>(i));
      // Frame k lies at 10k ms, its 160 samples from 80k - 79 on.
      EXPECT_EQ(f.time_ms, 10.0 * static_cast<double>(i + 1));
      EXPECT_EQ(f.first_sample, 80 * static_cast<std::int64_t>(i + 1) - 79);
      EXPECT_EQ(f.loud, f.level_db > LEVEL_GATE_DB);
      std::string fields = format_real(f.time_ms, 0, 0);
      if (f.loud) fields += "\t" + format_real(f.level_db, 0, 1);
      for (const MomentSet* m : {&f.moments.khz, &f.moments.bark})
        for (float v : {m->centroid, m->sd, m->skewness, m->kurtosis}) fields += "\t" + format_real(v, 0, 3);
      EXPECT_EQ(line.substr(0, fields.size()), fields) << i;
      (f.loud ? loud : quiet) += 1;
    }
    EXPECT_GT(loud, 10);
    EXPECT_GT(quiet, 10);
    EXPECT_EQ(lines, expected);
  }
}

std::string lines_of(const Settings& s, const std::vector<std::uint8_t>& stream, const CalibrationSpectrum* cal) {
  MemorySampleSource source(stream);
  RecordingSink sink;
  EXPECT_EQ(run_analysis(s, source, sink, cal), AnalysisEnd::DONE);
  std::string lines;
  for (const Recorded& r : sink.frames) lines += r.line + "\r\n";
  return lines;
}

// The runs share nothing: runs in several threads at once give each the
// lines it gives alone.
TEST(InProcessRun, RunsInThreadsAtOnceGiveTheLinesOfOne) {
  const Settings s = host_settings();
  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<std::string> alone;
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    streams.push_back(blackbox::bytes_of(blackbox::noise(40000, seed, 3000 * static_cast<int>(seed))));
    alone.push_back(lines_of(s, streams.back(), nullptr));
  }
  std::vector<std::string> together(streams.size() * 3);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < together.size(); ++i) {
    threads.emplace_back([&, i] {
      try {
        together[i] = lines_of(s, streams[i % streams.size()], nullptr);
      } catch (const RuntimeError& e) {  // shared working data can fail a run too
        together[i] = "runtime error " + std::to_string(e.code);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < together.size(); ++i) EXPECT_EQ(together[i], alone[i % streams.size()]) << i;
}

// A spectrum held in memory is subtracted as the file of the same values
// is; calibration_value is what that file's line loads as.
TEST(InProcessRun, CalibrationSpectrumInMemoryActsAsItsFile) {
  const std::vector<std::uint8_t> stream = blackbox::bytes_of(bursts());
  MemorySampleSource source(stream);
  CalibrationSums sums;
  run_calibration(host_settings(), source, sums);
  ASSERT_GT(sums.loud_frames, 0);
  blackbox::TempDir dir;
  Settings with_file = host_settings();
  with_file.cal_name = (dir / "cal.txt").string();
  write_calibration(with_file.cal_name, sums.sums, sums.loud_frames);
  CalibrationSpectrum loaded, computed;
  ASSERT_TRUE(load_calibration(with_file.cal_name, loaded.powers));
  for (int k = 0; k < BIN_TABLE_SIZE; ++k) computed.powers[k] = calibration_value(sums.sums[k], sums.loud_frames);
  EXPECT_EQ(std::memcmp(loaded.powers, computed.powers, sizeof loaded.powers), 0);

  // The file named in the settings is not read when a spectrum is given.
  Settings missing_file = host_settings();
  missing_file.cal_name = "/nonexistent/cal.txt";
  const std::string from_file = lines_of(with_file, stream, nullptr);
  EXPECT_EQ(lines_of(missing_file, stream, &computed), from_file);
  EXPECT_NE(lines_of(host_settings(), stream, nullptr), from_file);
}

TEST(InProcessRun, ErrorsAndMissingCalibrationFile) {
  const std::vector<std::uint8_t> stream = blackbox::bytes_of(bursts());
  Settings s = host_settings();
  s.cal_name = "/nonexistent/cal.txt";
  {
    MemorySampleSource source(stream);
    RecordingSink sink;
    EXPECT_EQ(run_analysis(s, source, sink), AnalysisEnd::CAL_FILE_NOT_FOUND);
    EXPECT_EQ(sink.begun, 0);
    EXPECT_TRUE(sink.frames.empty());
  }
  // A scale that overflows the singles in pre-emphasis at the first loud
  // frame: the frames before it, then the runtime error; no end.
  s = host_settings();
  s.amp_factor = 1e36;
  MemorySampleSource source(stream);
  RecordingSink sink;
  try {
    run_analysis(s, source, sink);
    ADD_FAILURE() << "no runtime error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code, ERR_FLOAT_OVERFLOW);
    EXPECT_EQ(e.place, site::PREEMPHASIS);
  }
  EXPECT_EQ(sink.begun, 1);
  EXPECT_EQ(sink.ended, 0);
}

TEST(InProcessRun, CalibrationGivesZuksFile) {
  const std::vector<std::uint8_t> stream = blackbox::bytes_of(bursts());
  blackbox::TempDir dir;
  blackbox::HostScript script = blackbox::host_script(dir, {"/W:20", "/T:10", "/C", "cal.txt"});
  script.stream = stream;
  ASSERT_EQ(blackbox::run_zuk(script).error_report, "");

  MemorySampleSource source(stream, 777);
  CalibrationSums sums;
  sums.loud_frames = 5;  // cleared by the run
  run_calibration(host_settings(), source, sums);
  EXPECT_GT(sums.loud_frames, 10);
  write_calibration((dir / "mine.txt").string(), sums.sums, sums.loud_frames);
  EXPECT_EQ(blackbox::read_file(dir / "mine.txt"), blackbox::read_file(dir / "cal.txt"));
}

}  // namespace
}  // namespace zuk::in_process_test
