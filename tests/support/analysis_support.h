// Helpers for the tests that run the real zuk binary as the host does and
// read its result lines: a scratch folder, file bytes, test signals and the
// fields of a result line.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tools/standin/standin_host.h"

namespace zuk::analysis_test {

namespace fs = std::filesystem;

using ScratchFolder = test_support::ScratchDir;
using test_support::read_file;
using test_support::split_lines;
using test_support::write_file;



// The usual analysis set-up: 8 kHz (sample_ms 0.125), 160-sample frames
// (/W:20) every 80 samples (/T:10), scale 1, label s1, results in
// "result.txt" inside `folder` (zuk runs there). With start_ms 0 the frame
// at nominal_ms 10k (k = 1, 2, ...) covers stream samples 80k-78 .. 80k+81,
// the sample before it being 80k-79.
inline standin::HostScript analysis_script(const fs::path& folder) {
  standin::HostScript script;
  script.zuk_path = ZUK_BINARY;
  script.args = {"/W:20", "/T:10"};
  script.fname = "result.txt";
  script.sname = "s1";
  script.working_dir = folder.string();
  script.timeout_ms = 15000;
  return script;
}

inline std::vector<std::uint8_t> stream_of(const std::vector<std::int16_t>& samples) {
  return standin::samples_to_bytes(samples);
}

// Uniform white noise in -amplitude..amplitude (xorshift32, reproducible).
inline std::vector<std::int16_t> white_noise(std::size_t count, std::uint32_t seed, int amplitude) {
  std::vector<std::int16_t> s(count);
  std::uint32_t x = 2463534242u ^ (seed * 2654435761u);
  for (auto& v : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const auto span = static_cast<std::uint32_t>(2 * amplitude + 1);
    v = static_cast<std::int16_t>(static_cast<int>(x % span) - amplitude);
  }
  return s;
}

// A result line cut into its fields: the time, the values behind it (the
// level and eight moments when loud, eight zeros when quiet) and the tail
// " t=..." up to and including the line end.
struct ResultLine {
  std::string time;
  std::vector<std::string> values;
  std::string tail;
};

inline ResultLine parse_line(const std::string& line) {
  ResultLine r;
  const std::size_t tail_at = line.find(" t=");
  r.tail = tail_at == std::string::npos ? std::string() : line.substr(tail_at);
  const std::string body = line.substr(0, tail_at);
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    const std::size_t tab = body.find('\t', start);
    std::string field = body.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
    if (first) {
      r.time = std::move(field);
      first = false;
    } else {
      r.values.push_back(std::move(field));
    }
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return r;
}

inline std::vector<ResultLine> parse_lines(const std::string& data) {
  std::vector<ResultLine> lines;
  for (const std::string& line : split_lines(data)) lines.push_back(parse_line(line));
  return lines;
}

// "40" + eight "\t0.000" + " t= 40 s1\r\n": a quiet frame's line.
inline std::string quiet_line(const std::string& time, const std::string& padded_time,
                              const std::string& label) {
  std::string line = time;
  for (int i = 0; i < 8; ++i) line += "\t0.000";
  return line + " t=" + padded_time + " " + label + "\r\n";
}

// The messages zuk sends before the stream when every query is answered
// and no window prompt is needed.
inline std::vector<std::string> start_messages() {
  return {"extension=ZUK", "leader", "input", "sample_ms?", "start_ms?", "scale?", "fname?", "sname?"};
}

// Runs zuk and checks that it ended normally, with no error report.
inline standin::HostResult run_clean(const standin::HostScript& script) {
  standin::HostResult r = standin::run_host(script);
  EXPECT_TRUE(r.exited) << "signal " << r.term_signal << (r.timed_out ? " (timed out)" : "");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.error_report, "");
  return r;
}

// Runs zuk over a result file and returns that file's bytes.
inline std::string result_of(const standin::HostScript& script) {
  run_clean(script);
  return read_file(fs::path(script.working_dir) / script.fname);
}

}  // namespace zuk::analysis_test
