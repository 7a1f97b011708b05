// Frame placement and frame level seen from outside: the real zuk binary
// over real pipes, the frames found again in the result lines by their
// times and by levels that only the right samples give.
//
// Unless a case says otherwise: sample_ms 0.125, /W:20 (n = 160), /T:10,
// start_ms 0, scale 1, results in "result.txt" in a scratch folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/blackbox.h"

namespace zuk::blackbox {
namespace {

using standin::ZERO_EXCHANGE;

// Checks that `result` holds one loud line per start in `starts`, at the
// given times, each with the level of the n stream samples from that start.
void expect_frames_at(const std::string& result, const std::vector<std::int16_t>& stream,
                      const std::vector<std::int64_t>& starts, int n, const std::vector<std::string>& times) {
  const std::vector<FrameLine> frames = frame_lines(result);
  ASSERT_EQ(frames.size(), starts.size());
  ASSERT_EQ(times.size(), starts.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame at stream sample " + std::to_string(starts[i]));
    EXPECT_EQ(frames[i].time, times[i]);
    EXPECT_EQ(frames[i].level, level_text(stream, starts[i], n));
  }
}

// The marks make a frame one sample off measure another level; this makes
// sure of it for the starts a test expects, so the test can see such a fault.
void expect_shifts_visible(const std::vector<std::int16_t>& stream, const std::vector<std::int64_t>& starts,
                           int n) {
  const auto count = static_cast<std::int64_t>(stream.size());
  for (const std::int64_t f : starts) {
    const std::string level = level_text(stream, f, n);
    if (f > 1) {
      ASSERT_NE(level_text(stream, f - 1, n), level) << f;
    }
    if (f + n <= count) {
      ASSERT_NE(level_text(stream, f + 1, n), level) << f;
    }
  }
}

std::vector<std::string> times_every(int first, int step, std::size_t count) {
  std::vector<std::string> times;
  for (std::size_t k = 0; k < count; ++k) times.push_back(std::to_string(first + step * static_cast<int>(k)));
  return times;
}

// ---------------------------------------------------------------------------
// Where the frames lie

TEST(FramingPositions, FramesLieOnTheGridAtTheNearestSample) {
  struct Case {
    const char* name;
    const char* sample_ms;
    std::vector<std::string> args;
    std::size_t samples;
    bool odd_byte;  // one byte more than the samples: never a sample
    int n;
    std::vector<std::int64_t> starts;  // stream sample of each frame's first sample
    std::vector<std::string> times;
  };
  const std::vector<std::string> w20 = {"/W:20", "/T:10"};
  const Case cases[] = {
      // The pre-roll skips the frame at 0; samples 962..1000 are in no frame.
      {"1000 samples", "0.125", w20, 1000, false, 160, grid(2, 80, 11), times_every(10, 10, 11)},
      {"2001 bytes", "0.125", w20, 1000, true, 160, grid(2, 80, 11), times_every(10, 10, 11)},
      // The twelfth frame would end at 1041; a byte more is no sample.
      {"1040 samples", "0.125", w20, 1040, false, 160, grid(2, 80, 11), times_every(10, 10, 11)},
      {"1040 samples and a byte", "0.125", w20, 1040, true, 160, grid(2, 80, 11), times_every(10, 10, 11)},
      // A frame ending on the last sample is processed.
      {"1041 samples", "0.125", w20, 1041, false, 160, grid(2, 80, 12), times_every(10, 10, 12)},
      // n = 1024: seven grid frames are skipped, the first lies at 70.
      {"window 128", "0.125", {"/W:128", "/T:10"}, 1153, false, 1024, {50, 130}, {"70", "80"}},
      // Moves of 2, 3, 2, 3: halves round to the even sample.
      {"ties to even", "1", {"/W:1", "/T:2.5"}, 12, false, 1, {2, 4, 7, 9, 12}, {"0", "3", "5", "8", "10"}},
      // A step of 40000 samples, more than 16 bits hold.
      {"step of 40000 samples", "0.025", {"/W:20", "/T:1000"}, 100000, false, 800, {39602, 79602},
       {"1000", "2000"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::int16_t> stream = marked_stream(c.samples, c.starts, c.n);
    expect_shifts_visible(stream, c.starts, c.n);
    HostScript script = host_script(dir, c.args);
    script.sample_ms = c.sample_ms;
    script.stream = bytes_of(stream);
    if (c.odd_byte) script.stream.push_back(0x7F);
    const HostResult r = run_zuk(script);
    EXPECT_EQ(r.messages, plus(start_messages(), {"initiate_binary_IO"}));
    expect_frames_at(read_file(dir / "result.txt"), stream, c.starts, c.n, c.times);
  }
}

// The stream arrives in reads of every size. A read that ends inside a
// sample keeps its byte for the next read, so odd writes and odd packets
// (seqpacket packets are exactly zuk's reads) give the same samples.
TEST(FramingChunking, LongStreamGivesTheSameLinesWhateverTheReads) {
  // 10000 samples: 123 frames, first samples 2 .. 9762. In reads of 4096
  // bytes the buffer first fills to 4096 samples after 50 frames, and the
  // frame at 4002 is found at 1954 after the compaction.
  const std::vector<std::int64_t> starts = grid(2, 80, 123);
  const std::vector<std::int16_t> stream = marked_stream(10000, starts, 160);
  expect_shifts_visible(stream, starts, 160);
  const std::vector<std::uint8_t> bytes = bytes_of(stream);

  TempDir dir;
  HostScript whole = host_script(dir);
  whole.stream = bytes;
  run_zuk(whole);
  const std::string expected = read_file(dir / "result.txt");
  expect_frames_at(expected, stream, starts, 160, times_every(10, 10, 123));

  struct Case {
    const char* name;
    bool seqpacket;
    std::vector<std::size_t> chunks;
    std::vector<std::uint8_t> stream;
  };
  const Case cases[] = {
      {"pipe, 1-byte writes", false, {1}, bytes},
      {"pipe, 2-byte writes", false, {2}, bytes},
      {"pipe, odd and even writes", false, {1, 6, 997, 4095, 3, 8192}, bytes},
      {"packets of 4096", true, {4096}, bytes},
      {"packets of 1", true, {1}, bytes},
      {"packets of 3", true, {3}, bytes},
      {"packets of 777", true, {777}, bytes},
      {"packets of 4095", true, {4095}, bytes},
      {"packets of 1, 4094, 101", true, {1, 4094, 101}, bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostScript script = host_script(dir);
    script.seqpacket = c.seqpacket;
    script.chunk_sizes = c.chunks;
    script.stream = c.stream;
    const HostResult r = run_zuk(script);
    EXPECT_EQ(r.error_report, "");
    EXPECT_EQ(read_file(dir / "result.txt"), expected);
  }
}

TEST(FramingEnds, EmptyStreamEmptiesTheResultFile) {
  TempDir dir;
  write_file(dir / "result.txt", "old line\r\n");
  const HostResult r = run_zuk(host_script(dir));
  EXPECT_EQ(r.output, joined(plus(start_messages(), {"initiate_binary_IO"})));
  EXPECT_TRUE(fs::exists(dir / "result.txt"));
  EXPECT_EQ(fs::file_size(dir / "result.txt"), 0u);
}

TEST(FramingEnds, FramesOfNoSamplesAreHandedOverAndQuiet) {
  // sample_ms 1 and a window of 0.4 ms: n = 0. Frames start at samples
  // 2, 3, ...; the one at 6 starts behind the last of the 5 samples and
  // still fits.
  TempDir dir;
  HostScript script = host_script(dir, {"/W:0.4", "/T:1"});
  script.sample_ms = "1";
  script.stream = bytes_of({1000, -1000, 1000, -1000, 1000});
  run_zuk(script);
  EXPECT_EQ(read_file(dir / "result.txt"),
            quiet_line("0") + quiet_line("1") + quiet_line("2") + quiet_line("3") + quiet_line("4"));
}

TEST(FramingEnds, ScaleZeroMakesEveryFrameQuiet) {
  TempDir dir;
  HostScript script = host_script(dir);
  script.scale = "0";
  script.stream = bytes_of(noise(401, 1, 20000));
  run_zuk(script);
  EXPECT_EQ(read_file(dir / "result.txt"),
            quiet_line("10") + quiet_line("20") + quiet_line("30") + quiet_line("40"));
}

TEST(FramingEnds, GridsThatCannotMoveForwardAreRefusedBeforeTheStream) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* start_ms;
    const char* report;
  };
  const Case cases[] = {
      {"negative step", {"/W:20", "/T:-5"}, "0", "error_cmd= code = 207 addr = 0002:0001"},
      // 1e20 + 10 is 1e20 again as a double.
      {"step lost in the start time", {"/W:20", "/T:10"}, "1e20", "error_cmd= code = 207 addr = 0002:0003"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostScript script = host_script(dir, c.args);
    script.start_ms = c.start_ms;
    script.stream = bytes_of(noise(401, 2, 1000));
    script.close_stdin_after = "sname?";
    const HostResult r = run_zuk(script);
    EXPECT_EQ(r.messages, plus(start_messages(), {ZERO_EXCHANGE, c.report}));
    EXPECT_EQ(r.output, joined(r.messages));
    EXPECT_EQ(r.stream_bytes_written, 0u);
    EXPECT_FALSE(fs::exists(dir / "result.txt"));
  }
}

// ---------------------------------------------------------------------------
// The level of a frame

TEST(FramingLevel, LevelsOfKnownFrames) {
  auto constant = [](std::size_t count, std::int16_t value) { return std::vector<std::int16_t>(count, value); };
  // Sample 1 precedes the frame at 10 ms (samples 2..161).
  std::vector<std::int16_t> sine(161);
  for (std::size_t s = 2; s <= 161; ++s)
    sine[s - 1] = static_cast<std::int16_t>(
        std::lround(1000.0L * sinl(2.0L * std::numbers::pi_v<long double> * static_cast<long double>(s - 2) / 20.0L)));
  // With /W:128 the one frame lies at 70 ms: samples 50..1073.
  std::vector<std::int16_t> alternating(1073);
  for (std::size_t s = 50; s <= 1073; ++s) alternating[s - 1] = (s % 2 == 0) ? 32767 : -32767;

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::int16_t> stream;
    const char* line_start;  // time and level
  };
  const std::vector<std::string> w20 = {"/W:20", "/T:10"};
  const Case cases[] = {
      {"160 samples of 100", w20, constant(161, 100), "10\t43.0\t"},
      {"160 samples of 1", w20, constant(161, 1), "10\t3.0\t"},
      {"sine of amplitude 1000", w20, sine, "10\t60.0\t"},
      {"alternating full scale, n = 1024", {"/W:128", "/T:10"}, alternating, "70\t93.3\t"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostScript script = host_script(dir, c.args);
    script.stream = bytes_of(c.stream);
    run_zuk(script);
    const std::vector<std::string> lines = split_lines(read_file(dir / "result.txt"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, std::string(c.line_start).size()), c.line_start) << lines[0];
  }
}

}  // namespace
}  // namespace zuk::blackbox
