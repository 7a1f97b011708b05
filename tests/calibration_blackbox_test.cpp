// The calibration run seen from outside: the real zuk binary over real
// pipes, its calibration file checked against bin powers worked out here
// with a plain long double DFT.
//
// Unless a test says otherwise: sample_ms 0.125, /W:20 (n = 160), /T:10,
// start_ms 0, scale 1; zuk runs in a scratch folder, so the calibration
// file is named relative to it (every parameter beginning with "/" is a
// switch).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/blackbox.h"

namespace zuk::blackbox {
namespace {

using standin::ZERO_EXCHANGE;

constexpr int BINS = 513;
using Spectrum = std::array<long double, BINS>;

// The power of bins 0..512 of one frame, from its definition: the first
// difference of the n samples from stream sample `first` on, times
// sqrt(2) * scale (a double) and rounded to single, times the Hamming
// weight (0.54 - 0.46 cos(2 pi (i + 0.5) / n)) / (0.54 n) as a single,
// rounded to single, zero-padded to 1024 and transformed by the DFT sum.
Spectrum frame_power(const std::vector<std::int16_t>& stream, std::int64_t first, int n, long double scale) {
  const long double pi = std::numbers::pi_v<long double>;
  const auto amp = static_cast<double>(sqrtl(2.0L) * scale);
  std::vector<long double> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const auto at = static_cast<std::size_t>(first - 1 + i);
    const int d = stream[at] - stream[at - 1];
    const auto emphasised = static_cast<float>(static_cast<long double>(d) * amp);
    const long double nn = n;
    const auto weight = static_cast<float>((0.54L - 0.46L * cosl(2.0L * pi * (i + 0.5L) / nn)) / (0.54L * nn));
    x[static_cast<std::size_t>(i)] =
        static_cast<float>(static_cast<long double>(emphasised) * static_cast<long double>(weight));
  }
  std::array<long double, 1024> c{}, s{};
  for (int t = 0; t < 1024; ++t) {
    c[static_cast<std::size_t>(t)] = cosl(2.0L * pi * t / 1024.0L);
    s[static_cast<std::size_t>(t)] = sinl(2.0L * pi * t / 1024.0L);
  }
  Spectrum power{};
  for (int k = 0; k < BINS; ++k) {
    long double re = 0, im = 0;
    for (int t = 0; t < n; ++t) {
      const auto phase = static_cast<std::size_t>((t * k) % 1024);
      re += x[static_cast<std::size_t>(t)] * c[phase];
      im -= x[static_cast<std::size_t>(t)] * s[phase];
    }
    power[static_cast<std::size_t>(k)] = re * re + im * im;
  }
  return power;
}

// The lines of a calibration file: exactly 513, each a real with 18
// decimals and a CR LF, the digits past the 18th significant one zero.
std::vector<long double> cal_values(const std::string& file) {
  const std::vector<std::string> lines = split_lines(file);
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(BINS));
  std::vector<long double> values;
  auto digits_only = [](std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  };
  for (const std::string& line : lines) {
    const std::size_t point = line.find('.');
    const bool form = point != std::string::npos && line.size() == point + 1 + 18 + 2 &&
                      line.substr(line.size() - 2) == "\r\n" && digits_only(std::string_view(line).substr(0, point)) &&
                      digits_only(std::string_view(line).substr(point + 1, 18)) && (point == 1 || line[0] != '0');
    EXPECT_TRUE(form) << "[" << line << "]";
    if (!form) {
      values.push_back(-1);
      continue;
    }
    std::string digits = line.substr(0, point) + line.substr(point + 1, 18);
    digits.erase(0, digits.find_first_not_of('0'));
    if (digits.size() > 18) {
      EXPECT_EQ(digits.substr(18), std::string(digits.size() - 18, '0')) << line;
    }
    values.push_back(std::strtold(line.c_str(), nullptr));
  }
  return values;
}

// Each written value is a single written to 18 significant digits, and it
// agrees with `expected` to what single-precision arithmetic explains: the
// transform's rounding stays near 2e-7 of the peak bin, the bound is 2e-6.
void expect_spectrum(const std::string& file, const Spectrum& expected) {
  const std::vector<long double> values = cal_values(file);
  ASSERT_EQ(values.size(), static_cast<std::size_t>(BINS));
  const long double peak = *std::max_element(expected.begin(), expected.end());
  ASSERT_GT(peak, 0.0L);
  for (std::size_t k = 0; k < values.size(); ++k) {
    const long double v = values[k];
    const long double single = static_cast<float>(v);
    EXPECT_LE(fabsl(v - single), 1e-17L * v) << "bin " << k << ": " << v << " is no single";
    EXPECT_NEAR(static_cast<double>(v), static_cast<double>(expected[k]), static_cast<double>(2e-6L * peak))
        << "bin " << k;
  }
}

HostScript cal_script(const TempDir& dir, const std::string& name, std::vector<std::string> switches = {"/W:20", "/T:10"}) {
  switches.insert(switches.begin(), "/C");
  if (!name.empty()) switches.push_back(name);
  return host_script(dir, switches);
}

std::string zero_file() {
  std::string text;
  for (int k = 0; k < BINS; ++k) text += "0.000000000000000000\r\n";
  return text;
}

// ---------------------------------------------------------------------------
// The file's values

TEST(CalibrationFile, OneLoudFrameGivesItsBinPowers) {
  struct Case {
    const char* name;
    std::vector<std::string> switches;
    const char* scale;
    std::size_t samples;
    std::int64_t first;  // the frame's first stream sample
    int n;
  };
  const Case cases[] = {
      {"n = 160", {"/W:20", "/T:10"}, "1", 161, 2, 160},
      {"scale 0.37", {"/W:20", "/T:10"}, "0.37", 161, 2, 160},
      {"n = 1024 at 70 ms", {"/W:128", "/T:10"}, "1", 1073, 50, 1024},
      {"n = 25", {"/W:3.125", "/T:10"}, "2.5", 160, 70, 25},
  };
  TempDir dir;
  fs::create_directory(dir / "sub");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::int16_t> stream = noise(c.samples, 11, 12000);
    HostScript script = cal_script(dir, "sub/cal.txt", c.switches);
    script.scale = c.scale;
    script.stream = bytes_of(stream);
    const HostResult r = run_zuk(script);
    EXPECT_EQ(r.messages, plus(start_messages(), {"initiate_binary_IO"}));
    EXPECT_EQ(r.data, "");
    expect_spectrum(read_file(dir / "sub/cal.txt"), frame_power(stream, c.first, c.n, std::strtold(c.scale, nullptr)));
    EXPECT_FALSE(fs::exists(dir / "result.txt"));
  }
}

TEST(CalibrationFile, LoudFramesAreAveragedAndQuietOnesLeftOut) {
  // /T:20: frames at 20, 40, 60 ms hold samples 82..241, 242..401, 402..561.
  // The middle one is silent.
  std::vector<std::int16_t> stream = noise(561, 12, 15000);
  std::fill(stream.begin() + 241, stream.begin() + 401, std::int16_t{0});
  TempDir dir;
  HostScript script = cal_script(dir, "cal.txt", {"/W:20", "/T:20"});
  script.stream = bytes_of(stream);
  run_zuk(script);
  const Spectrum a = frame_power(stream, 82, 160, 1.0L);
  const Spectrum c = frame_power(stream, 402, 160, 1.0L);
  Spectrum mean{};
  for (std::size_t k = 0; k < mean.size(); ++k) mean[k] = (a[k] + c[k]) / 2;
  expect_spectrum(read_file(dir / "cal.txt"), mean);
}

TEST(CalibrationFile, ConstantLoudFrameWritesZeros) {
  // Loud by its level (43.0 dB), but its first difference is all zero.
  TempDir dir;
  HostScript script = cal_script(dir, "cal.txt");
  script.stream = bytes_of(std::vector<std::int16_t>(161, 100));
  run_zuk(script);
  EXPECT_EQ(read_file(dir / "cal.txt"), zero_file());
}

TEST(CalibrationFile, EmptyNameWritesTheLinesToStdoutAfterTheStream) {
  // 200 kB, more than the pipe holds: zuk has read it all when it writes.
  const std::vector<std::int16_t> stream = noise(100000, 13, 9000);
  TempDir dir;
  HostScript named = cal_script(dir, "cal.txt");
  named.stream = bytes_of(stream);
  run_zuk(named);
  const std::string file = read_file(dir / "cal.txt");
  ASSERT_EQ(split_lines(file).size(), static_cast<std::size_t>(BINS));

  HostScript to_stdout = cal_script(dir, "");
  to_stdout.stream = bytes_of(stream);
  const HostResult r = run_zuk(to_stdout);
  const std::vector<std::string> messages = plus(start_messages(), {"initiate_binary_IO"});
  EXPECT_EQ(r.messages, messages);
  EXPECT_EQ(r.output, joined(messages) + file);
  EXPECT_EQ(r.stream_bytes_written, to_stdout.stream.size());
}

// ---------------------------------------------------------------------------
// When the file is written

float level_of_unit_frame(const std::string& scale_text) {
  const auto a = static_cast<float>(static_cast<double>(sqrtl(2.0L) * std::strtod(scale_text.c_str(), nullptr)));
  const long double ae = a;
  return static_cast<float>(10.0L * logl(ae * ae * 160.0L / 160.0L) / logl(10.0L));
}

TEST(CalibrationGate, FileOnlyWithALoudFrame) {
  // A frame of 160 ones measures -80.0 exactly for some scales near 1e-4 /
  // sqrt 2, and a single above it for the next ones: the first is quiet, the
  // second loud (its powers are zero: a constant has no first difference).
  std::string at_gate, above;
  for (float a = std::nextafter(1e-4f, 0.0f); a < 1.00002e-4f && above.empty(); a = std::nextafter(a, 1.0f)) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", static_cast<double>(static_cast<long double>(a) / sqrtl(2.0L)));
    const float level = level_of_unit_frame(text);
    if (level == -80.0f && at_gate.empty()) at_gate = text;
    if (level > -80.0f && !at_gate.empty()) above = text;
  }
  ASSERT_FALSE(at_gate.empty());
  ASSERT_FALSE(above.empty());

  struct Case {
    const char* name;
    std::vector<std::int16_t> stream;
    std::string scale;
    bool written;
  };
  const Case cases[] = {
      {"empty stream", {}, "1", false},
      {"all zero", std::vector<std::int16_t>(2000, 0), "1", false},
      {"level exactly -80", std::vector<std::int16_t>(161, 1), at_gate, false},
      {"level just above -80", std::vector<std::int16_t>(161, 1), above, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "old.txt", "kept\r\n");
    for (const char* name : {"old.txt", "new.txt"}) {
      HostScript script = cal_script(dir, name);
      script.scale = c.scale;
      script.stream = bytes_of(c.stream);
      const HostResult r = run_zuk(script);
      EXPECT_EQ(r.output, joined(plus(start_messages(), {"initiate_binary_IO"})));
    }
    if (c.written) {
      EXPECT_EQ(read_file(dir / "old.txt"), zero_file());
      EXPECT_EQ(read_file(dir / "new.txt"), zero_file());
    } else {
      EXPECT_EQ(read_file(dir / "old.txt"), "kept\r\n");
      EXPECT_FALSE(fs::exists(dir / "new.txt"));
    }
  }
}

TEST(CalibrationErrors, FilesThatCannotBeWritten) {
  struct Case {
    const char* name;
    std::string folder;  // zuk's working folder; empty: a scratch folder
    std::string cal_name;
    const char* report;
  };
  const Case cases[] = {
      {"disk full", "/dev", "full", "error_cmd= code = 101 addr = 0004:000A"},
      {"missing folder", "", "missing/cal.txt", "error_cmd= code = 3 addr = 0004:0009"},
      {"a folder", "", "sub", "error_cmd= code = 5 addr = 0004:0009"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directory(dir / "sub");
    HostScript script = cal_script(dir, c.cal_name);
    if (!c.folder.empty()) script.working_dir = c.folder;
    // More than the pipe holds: the file is opened only after the stream.
    script.stream = bytes_of(noise(100000, 14, 5000));
    const HostResult r = run_zuk(script);
    EXPECT_EQ(r.messages, plus(start_messages(), {"initiate_binary_IO", ZERO_EXCHANGE, c.report}));
    EXPECT_EQ(r.stream_bytes_written, script.stream.size());
    EXPECT_FALSE(fs::exists(dir / "missing"));
  }
}

}  // namespace
}  // namespace zuk::blackbox
