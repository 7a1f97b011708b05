// Helpers for the tests that drive the real zuk binary through the stand-in
// host: a scratch folder, file bytes, the usual host script, the frame lines
// of a result file, and an independent reckoning of a frame's level.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tools/standin/standin_host.h"

namespace zuk::blackbox {

namespace fs = std::filesystem;
using standin::HostResult;
using standin::HostScript;

using TempDir = test_support::ScratchDir;
using test_support::read_file;
using test_support::split_lines;
using test_support::write_file;



// 8 kHz (sample_ms 0.125), start_ms 0, scale 1, result file "result.txt" and
// label "s1"; zuk runs in `dir`, so relative names land there. With /W:20
// /T:10 the frame at 10k ms (k = 1, 2, ...) is stream samples 80k-78 ..
// 80k+81.
inline HostScript host_script(const TempDir& dir, std::vector<std::string> args = {"/W:20", "/T:10"}) {
  HostScript script;
  script.zuk_path = ZUK_BINARY;
  script.args = std::move(args);
  script.fname = "result.txt";
  script.sname = "s1";
  script.working_dir = dir.path().string();
  script.timeout_ms = 10000;
  return script;
}

// The announcement and the five queries, which every start-up sends.
inline std::vector<std::string> start_messages() {
  return {"extension=ZUK", "leader", "input", "sample_ms?", "start_ms?", "scale?", "fname?", "sname?"};
}

inline std::vector<std::string> plus(std::vector<std::string> messages, const std::vector<std::string>& more) {
  messages.insert(messages.end(), more.begin(), more.end());
  return messages;
}

inline std::string joined(const std::vector<std::string>& messages) {
  std::string text;
  for (const std::string& m : messages) text += m;
  return text;
}

inline std::vector<std::uint8_t> bytes_of(const std::vector<std::int16_t>& samples) {
  return standin::samples_to_bytes(samples);
}

// Runs zuk and checks the one ending every run must have: a normal exit
// with status 0 (a report, if any, is the caller's to check).
inline HostResult run_zuk(const HostScript& script) {
  HostResult r = standin::run_host(script);
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(r.exited) << "signal " << r.term_signal;
  EXPECT_EQ(r.exit_status, 0);
  return r;
}

// A line of a result file: the frame time, the level when the frame was
// loud (empty when quiet) and the whole line.
struct FrameLine {
  std::string time;
  std::string level;
  std::string text;
};

// A loud line has nine values after the time, a quiet one eight.
inline std::vector<FrameLine> frame_lines(const std::string& text) {
  std::vector<FrameLine> frames;
  for (const std::string& line : split_lines(text)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    FrameLine frame;
    frame.time = fields[0];
    if (fields.size() == 10) frame.level = fields[1];
    frame.text = line;
    frames.push_back(frame);
  }
  return frames;
}

inline std::vector<std::string> frame_times(const std::string& text) {
  std::vector<std::string> times;
  for (const FrameLine& frame : frame_lines(text)) times.push_back(frame.time);
  return times;
}

// The line of a quiet frame whose time is written as `time` (0 decimals).
inline std::string quiet_line(const std::string& time, const std::string& label = "s1") {
  std::string line = time;
  for (int i = 0; i < 8; ++i) line += "\t0.000";
  const std::string padded = time.size() < 3 ? std::string(3 - time.size(), ' ') + time : time;
  return line + " t=" + padded + " " + label + "\r\n";
}

// The level of the n samples from stream sample `first` on (counted from 1),
// as zuk writes it: a running sum of squares rounded to single after every
// addition, 10 log10(a^2 sum / n) with a = sqrt(2) * scale as a single,
// then rounded to single and written with 1 decimal; "-100.0" for silence.
inline std::string level_text(const std::vector<std::int16_t>& stream, std::int64_t first, int n,
                              long double scale = 1.0L) {
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) {
    const auto v = static_cast<std::int64_t>(stream[static_cast<std::size_t>(first - 1 + i)]);
    sum = static_cast<float>(static_cast<long double>(sum) + static_cast<long double>(v * v));
  }
  const auto a = static_cast<float>(static_cast<double>(sqrtl(2.0L) * scale));
  const long double a_ext = a;
  const float level =
      sum > 0 ? static_cast<float>(10.0L * logl(a_ext * a_ext * static_cast<long double>(sum) / n) / logl(10.0L))
              : -99.99f;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(level));
  return text;
}

// A stream of `count` zeros with two marks for the k-th frame start f in
// `starts`: at f and at f + n - 1, the frame's first and last sample. Their
// amplitudes run through a cycle of three far apart, so that a frame placed
// one sample early or late, which trades one of its marks for another
// frame's or for nothing, measures another level.
inline std::vector<std::int16_t> marked_stream(std::size_t count, const std::vector<std::int64_t>& starts, int n) {
  constexpr std::int16_t amplitudes[3] = {6000, 13000, 27000};
  std::vector<std::int16_t> s(count, 0);
  auto mark = [&s, count](std::int64_t at, std::int16_t value) {
    if (at >= 1 && static_cast<std::size_t>(at) <= count) s[static_cast<std::size_t>(at - 1)] = value;
  };
  for (std::size_t k = 0; k < starts.size(); ++k) {
    mark(starts[k], amplitudes[k % 3]);
    mark(starts[k] + n - 1, amplitudes[(k + 1) % 3]);
  }
  return s;
}

// Uniform noise in -amplitude..amplitude, the same for the same seed.
inline std::vector<std::int16_t> noise(std::size_t count, std::uint32_t seed, int amplitude) {
  std::vector<std::int16_t> s(count);
  std::uint32_t x = 2463534242u ^ (seed * 2654435761u);
  const auto span = static_cast<std::uint32_t>(2 * amplitude + 1);
  for (auto& v : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = static_cast<std::int16_t>(static_cast<int>(x % span) - amplitude);
  }
  return s;
}

// Frame starts f0, f0 + step, ... (count of them).
inline std::vector<std::int64_t> grid(std::int64_t f0, std::int64_t step, int count) {
  std::vector<std::int64_t> starts;
  for (int k = 0; k < count; ++k) starts.push_back(f0 + step * k);
  return starts;
}

}  // namespace zuk::blackbox
