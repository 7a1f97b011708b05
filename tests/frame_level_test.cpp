// Pre-emphasis and the level of one frame, on hand-filled sample buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>

#include "core/number_text.h"
#include "core/precision.h"
#include "core/runtime_error.h"
#include "signal/frame_level.h"

namespace {

using zuk::Extended;

class FrameLevel : public ::testing::Test {
 protected:
  // Buffer index i (1-based) holds samples[i - 1]; frames start at index 2
  // unless a test says otherwise, so index 1 is the sample before them.
  void set(std::int64_t index, int value) {
    buffer->samples[index - 1] = static_cast<std::int16_t>(value);
    if (index > buffer->fill) buffer->fill = static_cast<int>(index);
  }
  void fill_frame(std::int64_t first, int n, int value) {
    for (int i = 0; i < n; ++i) set(first + i, value);
  }
  float level(std::int64_t first, int n) const { return zuk::frame_level_db(*buffer, first, n, single_amp); }

  // The amplitude factor of a host scale of 1, built as start-up builds it.
  const double amp = zuk::to_double(std::sqrt(2.0L) * 1.0);
  const float single_amp = zuk::single_amp_factor(amp);
  std::unique_ptr<zuk::SampleBuffer> buffer = std::make_unique<zuk::SampleBuffer>();
  std::unique_ptr<zuk::FrameReals> reals = std::make_unique<zuk::FrameReals>();
};

TEST_F(FrameLevel, FactorIsTheSingleRounding) {
  EXPECT_EQ(single_amp, static_cast<float>(amp));
  EXPECT_EQ(amp, static_cast<double>(std::sqrt(2.0L)));
}

TEST_F(FrameLevel, ConstantFrames) {
  fill_frame(2, 160, 100);
  const float hundred = level(2, 160);
  EXPECT_EQ(hundred, 43.01029968f);
  EXPECT_EQ(zuk::format_real(hundred, 0, 4), "43.0103");

  fill_frame(2, 160, 1);
  const float one = level(2, 160);
  EXPECT_NEAR(one, 10 * std::log10(2.0), 5e-7);
  EXPECT_EQ(zuk::format_real(one, 0, 4), "3.0103");

  // (-32768)^2 = 2^30: the squares are exact, and so is every partial sum.
  fill_frame(2, 1024, -32768);
  EXPECT_NEAR(level(2, 1024), 10 * std::log10(2.0 * 1073741824.0), 1e-5);
}

TEST_F(FrameLevel, SineOfAmplitude1000) {
  for (int i = 0; i < 160; ++i) {
    const Extended angle = 2 * 3.14159265358979323846264338327950288L * i / 20;
    set(2 + i, static_cast<int>(std::lround(1000 * std::sin(angle))));
  }
  const float db = level(2, 160);
  EXPECT_EQ(db, 60.0001831f);
  EXPECT_EQ(zuk::format_real(db, 0, 3), "60.000");
}

TEST_F(FrameLevel, AlternatingFullScale) {
  for (int i = 0; i < 1024; ++i) set(2 + i, i % 2 == 0 ? 32767 : -32767);
  const float db = level(2, 1024);
  EXPECT_FLOAT_EQ(db, 93.3190307f);
  EXPECT_EQ(zuk::format_real(db, 0, 3), "93.319");
}

// The running sum is a single real rounded after every addition: after one
// full-scale square (1073676289, stored as 1073676288) every square of 16
// is below half an ulp and is lost, so the level is 17 single ulps below
// the one of the exact sum.
TEST_F(FrameLevel, RunningSumIsSingle) {
  set(2, 32767);
  fill_frame(3, 1023, 4);
  const float db = level(2, 1024);
  const Extended a = single_amp;
  auto level_of_sum = [&](Extended sum) {
    return static_cast<float>(10.0L * std::log(a * a * sum / 1024) / std::log(10.0L));
  };
  EXPECT_FLOAT_EQ(db, level_of_sum(1073676288.0L));
  EXPECT_GT(std::fabs(db - level_of_sum(1073676289.0L + 1023 * 16)), 10 * 3.9e-6);  // 10 ulps at 63 dB
}

// The level reads the raw samples, not the pre-emphasised ones.
TEST_F(FrameLevel, ConstantSignalIsLoudButPreemphasisedToZero) {
  fill_frame(1, 161, 100);
  zuk::preemphasize(*buffer, 2, 160, amp, *reals);
  for (int i = 0; i < 160; ++i) ASSERT_EQ(reals->values[i], 0.0f) << i;
  EXPECT_GT(level(2, 160), zuk::LEVEL_GATE_DB);
}

TEST_F(FrameLevel, FloorWithoutEnergy) {
  EXPECT_EQ(static_cast<double>(zuk::LEVEL_FLOOR_DB), -99.98999786376953125);
  fill_frame(1, 1025, 0);
  EXPECT_EQ(level(2, 1024), zuk::LEVEL_FLOOR_DB);
  set(2, 1000);
  EXPECT_EQ(level(2, 0), zuk::LEVEL_FLOOR_DB);
  // A host scale of 0: a loud frame still gets the floor, never a NaN or
  // an infinity.
  const float zero_factor = zuk::single_amp_factor(zuk::to_double(std::sqrt(2.0L) * 0.0));
  EXPECT_EQ(zuk::frame_level_db(*buffer, 2, 1024, zero_factor), zuk::LEVEL_FLOOR_DB);
  EXPECT_LT(zuk::LEVEL_FLOOR_DB, zuk::LEVEL_GATE_DB);
}

TEST_F(FrameLevel, PreemphasisEdges) {
  const struct {
    int before, first;
    double amp_factor;
    float expected;
  } cases[] = {
      {32767, -32768, amp, static_cast<float>(-65535.0L * amp)},
      {-32768, 32767, amp, static_cast<float>(65535.0L * amp)},
      {5, 3, 2.0, -4.0f},
      {0, 100, amp, static_cast<float>(100.0L * amp)},
  };
  for (const auto& c : cases) {
    set(1, c.before);
    set(2, c.first);
    zuk::preemphasize(*buffer, 2, 1, c.amp_factor, *reals);
    EXPECT_EQ(reals->values[0], c.expected) << c.before << " then " << c.first;
  }
  EXPECT_NEAR(static_cast<float>(-65535.0L * amp), -65535 * std::sqrt(2.0), 0.01);
}

// Differences at the right positions, anywhere in the buffer; positions
// from n on are not written.
TEST_F(FrameLevel, PreemphasisOfRandomFrame) {
  std::mt19937 rng(9u);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  for (std::int64_t i = 1; i <= zuk::BUFFER_SAMPLES; ++i) set(i, sample(rng));
  for (float& v : reals->values) v = 12345.0f;
  const std::int64_t first = 3000;
  const int n = 1000;
  zuk::preemphasize(*buffer, first, n, 2.0, *reals);
  for (int i = 0; i < n; ++i) {
    const int d = buffer->at(first + i) - buffer->at(first + i - 1);
    ASSERT_EQ(reals->values[i], static_cast<float>(2 * d)) << i;
  }
  for (int i = n; i < zuk::FRAME_MAX; ++i) ASSERT_EQ(reals->values[i], 12345.0f) << i;

  for (float& v : reals->values) v = 12345.0f;
  zuk::preemphasize(*buffer, first, 0, 2.0, *reals);
  EXPECT_EQ(reals->values[0], 12345.0f);
}

void expect_runtime_error(auto&& action, zuk::ErrorPlace place, const char* what) {
  try {
    action();
    ADD_FAILURE() << "no runtime error: " << what;
  } catch (const zuk::RuntimeError& e) {
    EXPECT_EQ(e.code, 205) << what;
    EXPECT_EQ(e.place.segment, place.segment) << what;
    EXPECT_EQ(e.place.offset, place.offset) << what;
  }
}

TEST_F(FrameLevel, OverflowIsRuntimeError205) {
  set(1, 32767);
  set(2, -32768);
  set(3, -32767);  // a difference of 1 after the first one
  expect_runtime_error([&] { zuk::preemphasize(*buffer, 2, 1, 1e300, *reals); }, zuk::site::PREEMPHASIS,
                       "huge factor");
  expect_runtime_error([&] { zuk::preemphasize(*buffer, 2, 1, 1e34, *reals); }, zuk::site::PREEMPHASIS,
                       "65535 times 1e34");
  zuk::preemphasize(*buffer, 3, 1, 1e34, *reals);  // 1e34 itself fits a single
  EXPECT_EQ(reals->values[0], 1e34f);
  expect_runtime_error([] { zuk::single_amp_factor(1e300); }, zuk::site::LEVEL_FACTOR, "level factor");
}

}  // namespace
