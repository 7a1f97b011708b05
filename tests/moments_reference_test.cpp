// The spectral moments that zuk writes for real signals, checked against a
// computation of the same quantities here, all in long double and by the
// plainest means: the pre-emphasised frame, a Hamming window at half-sample
// offsets, a direct DFT (no FFT), the warped frequency and Bark axes, and
// weighted moments over the bin range.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/analysis_support.h"
#include "tests/support/direct_reference.h"
#include "tools/standin/standin_host.h"

namespace zuk::analysis_test {
namespace {

using reference::Real;
using reference::Reference;

std::int16_t clip(double value) {
  return static_cast<std::int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, value))));
}

std::vector<std::int16_t> sine(std::size_t count, double cycles_per_sample, double amplitude) {
  std::vector<std::int16_t> s(count);
  for (std::size_t i = 0; i < count; ++i)
    s[i] =
        clip(amplitude * std::sin(2 * std::numbers::pi * cycles_per_sample * static_cast<double>(i) + 0.3));
  return s;
}

// White noise through a windowed-sinc band pass of 127 taps.
std::vector<std::int16_t> band_noise(std::size_t count, double low, double high, double amplitude) {
  const std::vector<std::int16_t> white = white_noise(count + 127, 11, 10000);
  std::vector<double> taps(127);
  for (int j = 0; j < 127; ++j) {
    const double m = j - 63;
    const auto sinc = [&](double f) {
      return m == 0 ? 2 * f : std::sin(2 * std::numbers::pi * f * m) / (std::numbers::pi * m);
    };
    const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (j + 0.5) / 127);
    taps[static_cast<std::size_t>(j)] = (sinc(high) - sinc(low)) * hann;
  }
  std::vector<std::int16_t> s(count);
  for (std::size_t i = 0; i < count; ++i) {
    double acc = 0;
    for (std::size_t j = 0; j < 127; ++j) acc += taps[j] * white[i + j];
    s[i] = clip(acc * amplitude / 10000 * 2.5);
  }
  return s;
}

struct Signal {
  const char* name;
  double sample_ms;
  double window_ms, step_ms;
  double low_khz, high_khz;  // 0: the default
  std::vector<std::int16_t> samples;
};

std::string text_of(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// A bound of the bin range: the bin nearest to the limit.
int bound(double limit, double sample_ms) {
  return static_cast<int>(std::nearbyint(1024.0L * limit * sample_ms));
}

double written(const std::string& field) { return std::strtod(field.c_str(), nullptr); }

TEST(MomentsReference, RealSignalsAgreeWithDirectComputation) {
  const double rate_22k = 1000.0 / 22050;
  std::vector<Signal> signals;
  signals.push_back({"sine 1.03 kHz at 20 kHz", 0.05, 20, 10, 0, 0, sine(2000, 1.03 / 20, 8000)});
  signals.push_back({"noise 1-3 kHz at 22.05 kHz", rate_22k, 40, 20, 0, 0,
                     band_noise(5600, 1.0 / 22.05, 3.0 / 22.05, 6000)});
  {
    std::vector<std::int16_t> mix = sine(5000, 0.44 / 22.05, 6000);
    const std::vector<std::int16_t> upper = sine(5000, 2.5 / 22.05, 3000);
    for (std::size_t i = 0; i < mix.size(); ++i) mix[i] = clip(mix[i] + upper[i]);
    signals.push_back({"two tones at 22.05 kHz, 0.2 to 5 kHz", rate_22k, 20, 20, 0.2, 5, mix});
  }

  ScratchFolder dir;
  for (const Signal& sig : signals) {
    SCOPED_TRACE(sig.name);
    standin::HostScript script = analysis_script(dir.path());
    script.sample_ms = text_of(sig.sample_ms);
    script.args = {"/W:" + text_of(sig.window_ms), "/T:" + text_of(sig.step_ms)};
    if (sig.low_khz != 0) script.args.push_back("/I:" + text_of(sig.low_khz));
    if (sig.high_khz != 0) script.args.push_back("/F:" + text_of(sig.high_khz));
    script.stream = stream_of(sig.samples);
    const std::vector<ResultLine> lines = parse_lines(result_of(script));

    // Placement: n samples, whole-sample steps; the pre-roll moves the
    // first frame on until the sample before it is in the stream.
    const int n = static_cast<int>(std::lround(sig.window_ms / sig.sample_ms));
    const int step = static_cast<int>(std::lround(sig.step_ms / sig.sample_ms));
    long first = 2 - n / 2;
    double time = 0;
    while (first < 2) {
      first += step;
      time += sig.step_ms;
    }
    const int lo = sig.low_khz == 0 ? 1 : std::max(1, bound(sig.low_khz, sig.sample_ms));
    const int hi = sig.high_khz == 0 ? 511 : std::min(511, bound(sig.high_khz, sig.sample_ms));

    std::size_t frames = 0;
    for (long f = first; f + n - 1 <= static_cast<long>(sig.samples.size()); f += step, time += sig.step_ms) {
      ASSERT_LT(frames, lines.size());
      const ResultLine& line = lines[frames++];
      EXPECT_EQ(line.time, std::to_string(std::lround(time)));
      ASSERT_EQ(line.values.size(), 9u) << line.time;
      reference::FrameSetup setup;
      setup.sample_ms = sig.sample_ms;
      setup.lo_bin = lo;
      setup.hi_bin = hi;
      const Reference ref = reference::reference_frame(sig.samples, static_cast<std::size_t>(f), n, setup);
      EXPECT_NEAR(written(line.values[0]), static_cast<double>(ref.level), 0.0501) << line.time;
      const std::array<Real, 8> expected = ref.line_values();
      // The written value is off by up to 0.0005 by its rounding to three
      // decimals. zuk keeps every power, weight and running sum as a single
      // (24-bit mantissa), so its values drift from the exact ones by a few
      // 1e-6 relative: negligible for centroids and spreads, but a sine's
      // kurtosis in the thousands (a narrow peak with far leakage) moves by
      // several hundredths, and a kurtosis near 0 is m4 / m2^2 - 3, whose
      // subtraction turns that drift into about 1e-4 absolute.
      for (std::size_t i = 0; i < 8; ++i) {
        const auto e = static_cast<double>(expected[i]);
        EXPECT_NEAR(written(line.values[i + 1]), e, 0.001 + 2e-5 * std::fabs(e))
            << line.time << " value " << i;
      }
    }
    EXPECT_EQ(frames, lines.size());
    EXPECT_GE(frames, 8u);
  }
}

}  // namespace
}  // namespace zuk::analysis_test
