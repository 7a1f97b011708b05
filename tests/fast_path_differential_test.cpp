// The fast per-frame paths against the plain reference pieces: the same bit
// pattern in every stored single, and the same runtime error (code and
// place) whenever one is raised. Frames of many shapes and scales, raw
// buffers and spectra beyond what frames produce, values built to sit next
// to a rounding boundary of the singles, and the number writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/fallback_counts.h"
#include "core/fast_number_text.h"
#include "core/number_text.h"
#include "core/precision.h"
#include "core/runtime_error.h"
#include "core/simd_level.h"
#include "signal/fast_level.h"
#include "signal/frame_level.h"
#include "signal/framing.h"
#include "spectrum/bin_tables.h"
#include "spectrum/fast_fft.h"
#include "spectrum/fast_moments.h"
#include "spectrum/fast_power.h"
#include "spectrum/fft.h"
#include "spectrum/moments.h"
#include "spectrum/power.h"
#include "spectrum/window.h"

namespace zuk::fast_test {
namespace {

constexpr int BINS = BIN_TABLE_SIZE;
constexpr int FFT_FLOATS = 2 * (FFT_SIZE / 2 + 1);

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

std::string hex(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", x);
  return text;
}

template <typename Call>
std::optional<RuntimeError> error_of(Call&& call) {
  try {
    call();
  } catch (const RuntimeError& e) {
    return e;
  }
  return std::nullopt;
}

::testing::AssertionResult same_error(const std::optional<RuntimeError>& ref, const std::optional<RuntimeError>& fast) {
  auto text = [](const std::optional<RuntimeError>& e) {
    return e ? std::to_string(e->code) + " at " + std::to_string(e->place.segment) + ":" +
                   std::to_string(e->place.offset)
             : std::string("no error");
  };
  if (ref.has_value() == fast.has_value() &&
      (!ref || (ref->code == fast->code && ref->place.segment == fast->place.segment &&
                ref->place.offset == fast->place.offset)))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "reference: " << text(ref) << ", fast: " << text(fast);
}

::testing::AssertionResult same_bits(const float* ref, const float* fast, int count) {
  for (int i = 0; i < count; ++i)
    if (bits(ref[i]) != bits(fast[i]))
      return ::testing::AssertionFailure()
             << "single " << i << ": reference " << hex(ref[i]) << ", fast " << hex(fast[i]);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult same_moments(const MomentSet& ref, const MomentSet& fast) {
  const float r[] = {ref.centroid, ref.sd, ref.skewness, ref.kurtosis};
  const float f[] = {fast.centroid, fast.sd, fast.skewness, fast.kurtosis};
  return same_bits(r, f, 4);
}

::testing::AssertionResult same_raw(const RawMoments& ref, const RawMoments& fast) {
  const float r[] = {ref.m1, ref.m2, ref.m3, ref.m4};
  const float f[] = {fast.m1, fast.m2, fast.m3, fast.m4};
  return same_bits(r, f, 4);
}

// ---------------------------------------------------------------------------
// The tests of the per-frame pieces run once for each vector level the
// fast paths can use on this machine.

class FastPath : public ::testing::TestWithParam<SimdLevel> {
 protected:
  void SetUp() override {
    if (!simd_level_supported(GetParam()))
      GTEST_SKIP() << "this processor lacks " << simd_level_name(GetParam()) << ": not tested at that level";
    saved_ = simd_level();
    ASSERT_TRUE(set_simd_level(GetParam()));
  }
  void TearDown() override { set_simd_level(saved_); }

 private:
  SimdLevel saved_ = SimdLevel::SSE2;
};

std::string level_name(const ::testing::TestParamInfo<SimdLevel>& level) { return simd_level_name(level.param); }

INSTANTIATE_TEST_SUITE_P(Levels, FastPath, ::testing::Values(SimdLevel::SSE2, SimdLevel::AVX2, SimdLevel::AVX512),
                         level_name);

// ---------------------------------------------------------------------------
// Frames: n samples after the one before them, of several shapes.

using Shape = std::function<std::int16_t(std::mt19937&, int)>;

struct NamedShape {
  const char* name;
  Shape sample;
};

std::int16_t clamp16(double v) {
  return static_cast<std::int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v))));
}

std::vector<NamedShape> shapes() {
  return {
      {"full-scale noise", [](std::mt19937& g, int) { return static_cast<std::int16_t>(g() & 0xFFFF); }},
      {"noise 3000", [](std::mt19937& g, int) { return clamp16(std::normal_distribution<double>(0, 3000)(g)); }},
      {"noise 1", [](std::mt19937& g, int) { return static_cast<std::int16_t>(static_cast<int>(g() % 3) - 1); }},
      {"alternating 32767",
       [](std::mt19937&, int i) { return static_cast<std::int16_t>(i % 2 == 0 ? 32767 : -32767); }},
      {"extremes", [](std::mt19937&, int i) { return static_cast<std::int16_t>(i % 2 == 0 ? 32767 : -32768); }},
      {"constant", [](std::mt19937&, int) { return std::int16_t{1234}; }},
      {"zeros", [](std::mt19937&, int) { return std::int16_t{0}; }},
      {"spike", [](std::mt19937&, int i) { return static_cast<std::int16_t>(i == 7 ? -20000 : 0); }},
      {"sine", [](std::mt19937&, int i) { return clamp16(20000 * std::sin(0.3 * i)); }},
  };
}

// Amplitude factors as start-up makes them (sqrt(2) * scale) and some that
// only a strange host reply gives: tiny ones that make denormal singles,
// huge ones that overflow the transform, the power or the pre-emphasis.
std::vector<double> amplitude_factors() {
  std::vector<double> factors;
  for (double scale :
       {1.0, 0.5, -1.0, 1e-3, 0.0, 3e-39, 1e-42, -1e-44, 1e-300, 5e-324, 1e15, 1e18, 1e30, 1e33, 3e33, 1e34})
    factors.push_back(to_double(std::sqrt(2.0L) * scale));
  return factors;
}

struct Spectra {
  std::unique_ptr<BinTables> khz22 = std::make_unique<BinTables>();
  std::unique_ptr<BinTables> khz10 = std::make_unique<BinTables>();
  Spectra() {
    build_bin_tables(*khz22, 512, 1000.0 / 22050);
    build_bin_tables(*khz10, 512, 0.1);
  }
};

struct Range {
  int lo, hi;
};

// Bins 1..6 lie below 0.15 kHz at 22.05 kHz: their Bark weights are all 0.
const Range RANGES[] = {{1, 511}, {1, 6}, {5, 4}, {100, 100}, {0, 512}, {7, 300}, {2, 3}};

// The reference's frame of moments: kHz, finish, Bark, finish.
std::optional<RuntimeError> reference_moments(const PowerSpectrum& p, Range r, const BinTables& t, MomentSet& khz,
                                              MomentSet& bark) {
  return error_of([&] {
    khz = finish_moments(moments_khz(p, r.lo, r.hi, t));
    bark = finish_moments(moments_bark(p, r.lo, r.hi, t));
  });
}

void expect_same_moments(const PowerSpectrum& p, Range r, const BinTables& t, const std::string& what) {
  MomentSet ref_khz, ref_bark;
  const auto ref_error = reference_moments(p, r, t, ref_khz, ref_bark);
  FrameMoments fast;
  const auto fast_error = error_of([&] { fast = fast_moments(p, r.lo, r.hi, t); });
  ASSERT_TRUE(same_error(ref_error, fast_error)) << what;
  if (!ref_error) {
    EXPECT_TRUE(same_moments(ref_khz, fast.khz)) << what << " kHz";
    EXPECT_TRUE(same_moments(ref_bark, fast.bark)) << what << " Bark";
  }
  // An axis the fast path settles on its own holds the reference's raw moments.
  const FastRawMoments raw = fast_raw_moments(p, r.lo, r.hi, t);
  RawMoments ref_raw;
  if (raw.khz_settled && !error_of([&] { ref_raw = moments_khz(p, r.lo, r.hi, t); })) {
    EXPECT_TRUE(same_raw(ref_raw, raw.khz)) << what << " raw kHz";
  }
  if (raw.bark_settled && !error_of([&] { ref_raw = moments_bark(p, r.lo, r.hi, t); })) {
    EXPECT_TRUE(same_raw(ref_raw, raw.bark)) << what << " raw Bark";
  }
}

// The settled flags are the single frame's, and so are the raw moments of
// every settled axis, bit for bit (an unsettled axis's raw moments are
// never used, and the grouped chains may reach other values there).
::testing::AssertionResult same_fast_raw(const FastRawMoments& single, const FastRawMoments& paired) {
  if (single.khz_settled != paired.khz_settled || single.bark_settled != paired.bark_settled)
    return ::testing::AssertionFailure() << "settled kHz/Bark: single " << single.khz_settled << single.bark_settled
                                         << ", paired " << paired.khz_settled << paired.bark_settled;
  if (single.khz_settled) {
    ::testing::AssertionResult khz = same_raw(single.khz, paired.khz);
    if (!khz) return khz << " (kHz)";
  }
  if (single.bark_settled) {
    ::testing::AssertionResult bark = same_raw(single.bark, paired.bark);
    if (!bark) return bark << " (Bark)";
  }
  return ::testing::AssertionSuccess();
}

// Two frames' moments at once, in both orders, and four at once (each
// frame in every place of the four): each frame's fast raw moments are the
// single frame's (same_fast_raw), and settling them gives the reference's
// moment sets or its error.
void expect_same_pair(const PowerSpectrum& a, const PowerSpectrum& b, Range r, const BinTables& t,
                      const std::string& what) {
  const PowerSpectrum* const frames[2] = {&a, &b};
  MomentSet ref_khz[2], ref_bark[2];
  std::optional<RuntimeError> ref_error[2];
  FastRawMoments single[2];
  for (int f = 0; f < 2; ++f) {
    ref_error[f] = reference_moments(*frames[f], r, t, ref_khz[f], ref_bark[f]);
    single[f] = fast_raw_moments(*frames[f], r.lo, r.hi, t);
  }
  const auto expect_same_as_single = [&](int f, const FastRawMoments& grouped, const std::string& which) {
    ASSERT_TRUE(same_fast_raw(single[f], grouped)) << which;
    FrameMoments settled;
    const auto error = error_of([&] { settled = settle_moments(grouped, *frames[f], r.lo, r.hi, t); });
    ASSERT_TRUE(same_error(ref_error[f], error)) << which;
    if (!error) {
      EXPECT_TRUE(same_moments(ref_khz[f], settled.khz)) << which << " kHz";
      EXPECT_TRUE(same_moments(ref_bark[f], settled.bark)) << which << " Bark";
    }
  };
  const std::string bins = ", bins " + std::to_string(r.lo) + ".." + std::to_string(r.hi);
  for (const int first : {0, 1}) {
    const int order[2] = {first, 1 - first};
    const FastRawMomentsPair pair = fast_raw_moments_pair(*frames[order[0]], *frames[order[1]], r.lo, r.hi, t);
    const FastRawMoments* paired[2] = {&pair.first, &pair.second};
    for (int k = 0; k < 2; ++k) {
      const int f = order[k];
      expect_same_as_single(f, *paired[k],
                            what + (f == 0 ? ", frame a" : ", frame b") + (k == 0 ? " first" : " second") + bins);
    }
    const int quad_order[4] = {first, 1 - first, first, 1 - first};
    const PowerSpectrum* const four[4] = {frames[quad_order[0]], frames[quad_order[1]], frames[quad_order[2]],
                                          frames[quad_order[3]]};
    const FastRawMomentsQuad quad = fast_raw_moments_quad(four, r.lo, r.hi, t);
    for (int k = 0; k < 4; ++k) {
      const int f = quad_order[k];
      expect_same_as_single(f, quad.frames[k],
                            what + (f == 0 ? ", frame a" : ", frame b") + " in place " + std::to_string(k) +
                                " of four" + bins);
    }
  }
}

// Power spectrum (and its moments) and the calibration sums of one
// transformed frame, for one calibration spectrum.
// With a partner, the moments are also computed paired with the partner's
// (which then becomes this spectrum).
void expect_same_power(const FftBuffer& fft, const float (&cal)[BINS], const Spectra& spectra, bool with_moments,
                       const std::string& what, PowerSpectrum* partner = nullptr) {
  auto ref = std::make_unique<PowerSpectrum>();
  auto fast = std::make_unique<PowerSpectrum>();
  const auto ref_error = error_of([&] { subtract_calibration(fft, cal, *ref); });
  const auto fast_error = error_of([&] { fast_subtract_calibration(fft, cal, *fast); });
  ASSERT_TRUE(same_error(ref_error, fast_error)) << what;
  if (!ref_error) {
    ASSERT_TRUE(same_bits(ref->power, fast->power, BINS)) << what;
    if (with_moments)
      for (const Range& r : RANGES) {
        expect_same_moments(*ref, r, *spectra.khz22,
                            what + " bins " + std::to_string(r.lo) + ".." + std::to_string(r.hi));
        if (r.lo == 1 && r.hi == 511) expect_same_moments(*ref, r, *spectra.khz10, what + " at 10 kHz");
        if (partner) expect_same_pair(*partner, *ref, r, *spectra.khz22, what + " paired");
      }
    if (with_moments && partner) *partner = *ref;
  }
  // The calibration run adds the same powers into its sums.
  float ref_sums[BINS], fast_sums[BINS];
  std::memcpy(ref_sums, cal, sizeof ref_sums);
  std::memcpy(fast_sums, cal, sizeof fast_sums);
  const auto ref_sum_error = error_of([&] { accumulate_power(fft, ref_sums); });
  const auto fast_sum_error = error_of([&] { fast_accumulate_power(fft, fast_sums); });
  ASSERT_TRUE(same_error(ref_sum_error, fast_sum_error)) << what << " sums";
  if (!ref_sum_error) {
    EXPECT_TRUE(same_bits(ref_sums, fast_sums, BINS)) << what << " sums";
  }
}

// Calibration spectra: none, a fraction of the power, one that dominates
// it (negative powers), tiny, huge, and mixed signs with signed zeros.
std::vector<std::vector<float>> calibrations(const FftBuffer& fft, std::mt19937& rng) {
  std::vector<std::vector<float>> cals(6, std::vector<float>(BINS, 0.0f));
  std::uniform_real_distribution<float> unit(0, 1);
  for (int k = 0; k < BINS; ++k) {
    const float power = static_cast<float>(bin_power(fft, k));
    cals[1][k] = std::isfinite(power) ? 0.3f * power * unit(rng) : 1.0f;
    cals[2][k] = std::isfinite(power) ? 2.0f * power + 1e-30f : 3e38f;
    cals[3][k] = 0x1p-149f * static_cast<float>(k % 5);
    cals[4][k] = 3e38f * unit(rng);
    cals[5][k] = k % 3 == 0 ? -0.0f : (k % 3 == 1 ? -unit(rng) : unit(rng) * 1e6f);
  }
  return cals;
}

TEST_P(FastPath, FramesOfEveryShapeAndScale) {
  std::mt19937 rng(20240611);
  const Spectra spectra;
  auto buffer = std::make_unique<SampleBuffer>();
  auto ref_reals = std::make_unique<FrameReals>();
  auto fast_reals = std::make_unique<FrameReals>();
  auto window = std::make_unique<WindowTable>();
  auto ref_fft = std::make_unique<FftBuffer>();
  auto fast_fft = std::make_unique<FftBuffer>();
  auto previous = std::make_unique<PowerSpectrum>();  // the last frame's, paired with the next
  for (float& v : previous->power) v = 0;
  std::vector<int> lengths = {0, 1, 2, 3, 4, 5, 7, 8, 441, 1023, 1024};
  for (int i = 0; i < 3; ++i) lengths.push_back(1 + static_cast<int>(rng() % 1024));
  int transformed = 0;

  for (const NamedShape& shape : shapes()) {
    for (const double amp : amplitude_factors()) {
      for (const int n : lengths) {
        const std::string what = std::string(shape.name) + ", amp " + hex(amp) + ", n " + std::to_string(n);
        // Buffer index 1 holds the sample before the frame, 2.. the frame.
        for (int i = 0; i <= n; ++i) buffer->samples[i] = shape.sample(rng, i);
        buffer->fill = n + 1;
        const std::int64_t first = 2;

        std::memset(ref_reals->values, 0x5A, sizeof ref_reals->values);
        std::memset(fast_reals->values, 0x5A, sizeof fast_reals->values);
        const auto ref_error = error_of([&] { preemphasize(*buffer, first, n, amp, *ref_reals); });
        const auto fast_error = error_of([&] { fast_preemphasize(*buffer, first, n, amp, *fast_reals); });
        ASSERT_TRUE(same_error(ref_error, fast_error)) << what;

        const float single_amp = static_cast<float>(amp);
        if (std::isfinite(single_amp)) {
          ASSERT_EQ(bits(frame_level_db(*buffer, first, n, single_amp)),
                    bits(fast_frame_level_db(*buffer, first, n, single_amp)))
              << what;
        }
        if (ref_error) continue;
        ASSERT_TRUE(same_bits(ref_reals->values, fast_reals->values, n)) << what;

        // Whatever the buffers held before is overwritten the same way.
        build_window(*window, n);
        for (int i = 0; i < FFT_FLOATS; ++i)
          ref_fft->v[i] = fast_fft->v[i] = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        transform_frame(*ref_fft, *ref_reals, *window, n);
        fast_transform_frame(*fast_fft, *fast_reals, *window, n);
        ASSERT_TRUE(same_bits(ref_fft->v, fast_fft->v, FFT_FLOATS)) << what;
        ++transformed;

        const auto cals = calibrations(*ref_fft, rng);
        for (std::size_t c = 0; c < cals.size(); ++c) {
          float cal[BINS];
          std::copy(cals[c].begin(), cals[c].end(), cal);
          // Moments for the frame lengths the runs meet most, and a few more.
          const bool with_moments = n >= 441 || n == 3;
          expect_same_power(*ref_fft, cal, spectra, with_moments, what + ", calibration " + std::to_string(c),
                            previous.get());
          if (::testing::Test::HasFatalFailure()) return;
        }
      }
    }
  }
  EXPECT_GT(transformed, 1000);
}

// ---------------------------------------------------------------------------
// zuk-run's longer transforms (2048 and 4096 points): the same fast pieces,
// sized for them, against the reference, frame by frame and on raw buffers.

template <int Log2>
void expect_same_at_length(std::mt19937& rng) {
  using Sizes = TransformSizes<Log2>;
  constexpr int bins = Sizes::BIN_TABLE_SIZE;
  constexpr int fft_floats = 2 * bins;
  const std::string size = std::to_string(Sizes::FFT_SIZE) + " points, ";
  auto buffer = std::make_unique<SampleBufferOf<Log2>>();
  auto ref_reals = std::make_unique<FrameRealsOf<Log2>>();
  auto fast_reals = std::make_unique<FrameRealsOf<Log2>>();
  auto window = std::make_unique<WindowTableOf<Log2>>();
  auto ref_fft = std::make_unique<FftBufferOf<Log2>>();
  auto fast_fft = std::make_unique<FftBufferOf<Log2>>();
  auto ref_power = std::make_unique<PowerSpectrumOf<Log2>>();
  auto fast_power = std::make_unique<PowerSpectrumOf<Log2>>();
  auto previous = std::make_unique<PowerSpectrumOf<Log2>>();
  auto tables = std::make_unique<BinTablesOf<Log2>>();
  build_bin_tables(*tables, Sizes::BIN_COUNT, 1000.0 / 48000);
  for (float& v : previous->power) v = 1;
  const Range ranges[] = {{1, Sizes::BIN_COUNT - 1}, {7, 300}, {100, 100}, {0, Sizes::BIN_COUNT}};
  const int lengths[] = {1, 5, Sizes::FRAME_MAX / 2 + 3, Sizes::FRAME_MAX - 1, Sizes::FRAME_MAX,
                         1 + static_cast<int>(rng() % static_cast<unsigned>(Sizes::FRAME_MAX))};

  for (const NamedShape& shape : shapes()) {
    for (const double amp : {to_double(std::sqrt(2.0L)), to_double(std::sqrt(2.0L) / 32768), 1e33}) {
      for (const int n : lengths) {
        const std::string what = size + shape.name + ", amp " + hex(amp) + ", n " + std::to_string(n);
        for (int i = 0; i <= n; ++i) buffer->samples[i] = shape.sample(rng, i);
        buffer->fill = n + 1;
        const auto ref_error = error_of([&] { preemphasize(*buffer, 2, n, amp, *ref_reals); });
        const auto fast_error = error_of([&] { fast_preemphasize(*buffer, 2, n, amp, *fast_reals); });
        ASSERT_TRUE(same_error(ref_error, fast_error)) << what;
        ASSERT_EQ(bits(frame_level_db(*buffer, 2, n, static_cast<float>(amp))),
                  bits(fast_frame_level_db(*buffer, 2, n, static_cast<float>(amp))))
            << what;
        if (ref_error) continue;
        ASSERT_TRUE(same_bits(ref_reals->values, fast_reals->values, n)) << what;

        build_window(*window, n);
        for (int i = 0; i < fft_floats; ++i)
          ref_fft->v[i] = fast_fft->v[i] = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        transform_frame(*ref_fft, *ref_reals, *window, n);
        fast_transform_frame(*fast_fft, *fast_reals, *window, n);
        ASSERT_TRUE(same_bits(ref_fft->v, fast_fft->v, fft_floats)) << what;

        // No calibration, a fraction of the power, one that dominates it.
        for (int c = 0; c < 3; ++c) {
          const std::string with_cal = what + ", calibration " + std::to_string(c);
          BinPowers<Log2> cal;
          for (int k = 0; k < bins; ++k) {
            const auto power = static_cast<float>(bin_power(*ref_fft, k));
            cal[k] = c == 0 || !std::isfinite(power) ? 0.0f : (c == 1 ? 0.3f : 2.0f) * power;
          }
          const auto ref_power_error = error_of([&] { subtract_calibration(*ref_fft, cal, *ref_power); });
          const auto fast_power_error = error_of([&] { fast_subtract_calibration(*ref_fft, cal, *fast_power); });
          ASSERT_TRUE(same_error(ref_power_error, fast_power_error)) << with_cal;
          if (!ref_power_error) {
            ASSERT_TRUE(same_bits(ref_power->power, fast_power->power, bins)) << with_cal;
            for (const Range& r : ranges) {
              const std::string in_range = with_cal + ", bins " + std::to_string(r.lo) + ".." + std::to_string(r.hi);
              FrameMoments ref_m, fast_m, paired_m;
              const auto ref_m_error = error_of([&] {
                ref_m.khz = finish_moments(moments_khz(*ref_power, r.lo, r.hi, *tables));
                ref_m.bark = finish_moments(moments_bark(*ref_power, r.lo, r.hi, *tables));
              });
              const auto fast_m_error = error_of([&] { fast_m = fast_moments(*ref_power, r.lo, r.hi, *tables); });
              const auto paired_error = error_of([&] {
                const FastRawMomentsPair pair = fast_raw_moments_pair(*previous, *ref_power, r.lo, r.hi, *tables);
                paired_m = settle_moments(pair.second, *ref_power, r.lo, r.hi, *tables);
              });
              ASSERT_TRUE(same_error(ref_m_error, fast_m_error)) << in_range;
              ASSERT_TRUE(same_error(ref_m_error, paired_error)) << in_range << " paired";
              if (ref_m_error) continue;
              EXPECT_TRUE(same_moments(ref_m.khz, fast_m.khz)) << in_range << " kHz";
              EXPECT_TRUE(same_moments(ref_m.bark, fast_m.bark)) << in_range << " Bark";
              EXPECT_TRUE(same_moments(ref_m.khz, paired_m.khz)) << in_range << " kHz paired";
              EXPECT_TRUE(same_moments(ref_m.bark, paired_m.bark)) << in_range << " Bark paired";
            }
            *previous = *ref_power;
          }
          BinPowers<Log2> ref_sums, fast_sums;
          std::memcpy(ref_sums, cal, sizeof ref_sums);
          std::memcpy(fast_sums, cal, sizeof fast_sums);
          const auto ref_sum_error = error_of([&] { accumulate_power(*ref_fft, ref_sums); });
          const auto fast_sum_error = error_of([&] { fast_accumulate_power(*ref_fft, fast_sums); });
          ASSERT_TRUE(same_error(ref_sum_error, fast_sum_error)) << with_cal << " sums";
          if (!ref_sum_error) {
            EXPECT_TRUE(same_bits(ref_sums, fast_sums, bins)) << with_cal << " sums";
          }
        }
      }
    }
  }

  // Raw buffers: wide exponents, denormals, values near overflow.
  for (const auto& [low, high] : {std::pair{-60, 60}, std::pair{-160, -120}, std::pair{110, 127}}) {
    for (int round = 0; round < 6; ++round) {
      for (int i = 0; i < fft_floats; ++i) {
        const float mantissa = std::uniform_real_distribution<float>(-1, 1)(rng);
        ref_fft->v[i] = fast_fft->v[i] = std::ldexp(mantissa, std::uniform_int_distribution<int>(low, high)(rng));
      }
      real_fft(*ref_fft, Log2);
      fast_real_fft(*fast_fft);
      ASSERT_TRUE(same_bits(ref_fft->v, fast_fft->v, fft_floats)) << size << "exponents " << low << ".." << high;
    }
  }
}

TEST_P(FastPath, LongerTransformsOfZukRun) {
  std::mt19937 rng(4096);
  expect_same_at_length<11>(rng);
  if (HasFatalFailure()) return;
  expect_same_at_length<12>(rng);
}

// ---------------------------------------------------------------------------
// Transforms of raw buffers: any singles at all, not only windowed frames.

TEST_P(FastPath, TransformsOfArbitrarySingles) {
  std::mt19937 rng(7);
  auto ref = std::make_unique<FftBuffer>();
  auto fast = std::make_unique<FftBuffer>();
  std::uniform_int_distribution<int> exponent(-60, 60);
  auto random_single = [&](int low, int high) {
    const float mantissa = std::uniform_real_distribution<float>(-1, 1)(rng);
    return std::ldexp(mantissa, std::uniform_int_distribution<int>(low, high)(rng));
  };
  struct Fill {
    const char* name;
    std::function<float(int)> value;
  };
  const Fill fills[] = {
      {"wide exponents", [&](int) { return random_single(-60, 60); }},
      {"denormals", [&](int) { return random_single(-160, -120); }},
      {"near overflow", [&](int) { return random_single(110, 127); }},
      {"random finite bit patterns",
       [&](int) {
         const float x = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
         return std::isfinite(x) ? x : 0.0f;
       }},
      {"signed zeros and ones", [&](int i) { return static_cast<float>((rng() % 3)) * (i % 2 == 0 ? -0.0f : 1.0f); }},
      // A frame times its window can overflow to infinity (n = 1); the NaN
      // that then arise inside are the default NaN of both evaluations.
      {"infinities",
       [&](int i) {
         const float inf = std::numeric_limits<float>::infinity();
         return i % 211 == 0 ? (i % 2 == 0 ? inf : -inf) : random_single(-5, 5);
       }},
      {"sparse", [&](int i) { return i % 97 == 0 ? random_single(-20, 20) : 0.0f; }},
      // Only the first complex input, one part small, the other near the
      // largest single: every Z[k] is that value, so the unpacking pass's
      // sum Z[k] + Z[N-k] of that part, halved, lies beyond the singles.
      {"one value near overflow",
       [&](int i) {
         static bool real_part = false;
         if (i == 0) real_part = !real_part;
         const float big = std::ldexp(0.625f + 0.25f * static_cast<float>(rng() % 2), 128);
         return i > 1 ? 0.0f : (i == 0) == real_part ? big : random_single(-5, 5);
       }},
  };
  for (const Fill& fill : fills) {
    for (int round = 0; round < 40; ++round) {
      for (int i = 0; i < FFT_FLOATS; ++i) ref->v[i] = fast->v[i] = fill.value(i);
      real_fft(*ref, 10);
      fast_real_fft(*fast);
      ASSERT_TRUE(same_bits(ref->v, fast->v, FFT_FLOATS)) << fill.name << " round " << round;
    }
  }
}

// ---------------------------------------------------------------------------
// Moments of spectra no frame gives: negative weights that dominate,
// weights cancelling to exactly 0, values near the ends of the singles.

TEST_P(FastPath, MomentsOfExtremeSpectra) {
  std::mt19937 rng(99);
  const Spectra spectra;
  auto p = std::make_unique<PowerSpectrum>();
  std::uniform_real_distribution<float> unit(0, 1);
  struct Fill {
    const char* name;
    std::function<float(int)> value;
  };
  const Fill fills[] = {
      {"mostly negative", [&](int) { return unit(rng) - 0.8f; }},
      {"cancelling pairs",
       [&](int i) { return i % 2 == 0 ? 1.5f * static_cast<float>(i) : -1.5f * static_cast<float>(i - 1); }},
      {"huge", [&](int) { return 3e38f * unit(rng); }},
      {"tiny", [&](int) { return 0x1p-149f * static_cast<float>(rng() % 40); }},
      {"small sum, big weights", [&](int i) { return i % 2 == 0 ? 1e30f : -1e30f + (i == 11 ? 1e24f : 0.0f); }},
      {"one bin", [&](int i) { return i == 200 ? 5.0f : 0.0f; }},
      {"zeros", [&](int) { return 0.0f; }},
      {"random bit patterns",
       [&](int) {
         const float x = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
         return std::isfinite(x) ? x : 1.0f;
       }},
  };
  std::vector<std::unique_ptr<PowerSpectrum>> kept;  // one spectrum of each fill, to be paired
  for (const Fill& fill : fills) {
    kept.push_back(std::make_unique<PowerSpectrum>());
    for (int round = 0; round < 8; ++round) {
      for (int i = 0; i < BINS; ++i) p->power[i] = fill.value(i);
      if (round == 0) *kept.back() = *p;
      for (const Range& r : RANGES) {
        expect_same_moments(*p, r, *spectra.khz22, fill.name);
        expect_same_moments(*p, r, *spectra.khz10, fill.name);
      }
      const int lo = static_cast<int>(rng() % 512), hi = static_cast<int>(rng() % 513);
      expect_same_moments(*p, {lo, hi}, *spectra.khz22, std::string(fill.name) + " random range");
    }
  }
  for (std::size_t a = 0; a < kept.size(); ++a)
    for (std::size_t b = a; b < kept.size(); ++b) {
      const std::string what = std::string(fills[a].name) + " with " + fills[b].name;
      for (const Range& r : RANGES) {
        expect_same_pair(*kept[a], *kept[b], r, *spectra.khz22, what);
        expect_same_pair(*kept[a], *kept[b], r, *spectra.khz10, what + " at 10 kHz");
      }
    }
}

// ---------------------------------------------------------------------------
// Values built so that a plain double evaluation, rounded to single, is
// wrong: the double result lands exactly on a midpoint between two singles
// while the extended one does not. The fast paths must see each of them.

// float(double evaluation) != float(extended evaluation).
void expect_double_is_wrong(float by_double, float by_extended) {
  ASSERT_NE(bits(by_double), bits(by_extended)) << "the case no longer sits on a boundary";
}

// The level's running sum where its rounding is hardest: frames full of
// ties (squares that are odd multiples of half the single's unit, where the
// sum's parity decides) in every binade, and full-scale squares right after
// the sum reaches 2^24, each of them leaving the binade. At each level:
// with AVX2 the blocks of sixteen and eight, with SSE2 the even binades'
// blocks of eight and single steps in the odd ones.
TEST_P(FastPath, LevelSumsWithTiesAndFullScaleSquares) {
  std::mt19937 rng(33);
  auto buffer = std::make_unique<SampleBuffer>();
  const float amp = static_cast<float>(to_double(std::sqrt(2.0L)));
  const auto expect_same = [&](int n, const std::string& what) {
    buffer->fill = n + 1;
    ASSERT_EQ(bits(frame_level_db(*buffer, 2, n, amp)), bits(fast_frame_level_db(*buffer, 2, n, amp))) << what;
  };
  // 4096^2 = 2^24: the sum starts its first rounding binade at the first
  // sample, then full-scale squares.
  for (int lead = 0; lead < 9; ++lead) {
    buffer->samples[1] = 0;
    for (int i = 0; i < 40; ++i) buffer->samples[2 + i] = static_cast<std::int16_t>(i <= lead ? 4096 : -32768);
    expect_same(40, "4096 x " + std::to_string(lead + 1) + ", then -32768");
  }
  // Odd multiples of 2^m, alone or among other samples, at many lengths.
  for (int round = 0; round < 4000; ++round) {
    const int m = static_cast<int>(rng() % 15);
    const int n = 1 + static_cast<int>(rng() % FRAME_MAX);
    const unsigned other_share = rng() % 4;  // of 4: samples of any value
    const int size = 1 + static_cast<int>(rng() % static_cast<unsigned>(15 - m));  // odd factors below 2^size
    for (int i = 0; i <= n; ++i) {
      const int odd = 2 * static_cast<int>(rng() % (1u << (size - 1))) + 1;
      const int v = rng() % 4 < other_share ? static_cast<int>(rng() % 65536) - 32768 : odd << m;
      buffer->samples[1 + i] = static_cast<std::int16_t>(rng() % 2 == 0 ? v : -v);
    }
    expect_same(n, "m " + std::to_string(m) + ", n " + std::to_string(n) + ", round " + std::to_string(round));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST_P(FastPath, PreemphasisNextToABoundary) {
  // 3 * amp = 1 + 2^-24 + 2^-54: a double rounds it to the midpoint 1 + 2^-24.
  // And 3 * amp = 1 + 3 * 2^-24 - 2^-54, just below a midpoint whose even
  // neighbour is the upper one: a double rounds it to the midpoint, and
  // the single goes up where the extended one goes down.
  const double above = std::ldexp((std::ldexp(1.0, 54) + std::ldexp(1.0, 30) + 1) / 3, -54);
  const double below = std::ldexp((std::ldexp(1.0, 54) + 3 * std::ldexp(1.0, 30) - 1) / 3, -54);
  auto buffer = std::make_unique<SampleBuffer>();
  auto ref = std::make_unique<FrameReals>();
  auto fast = std::make_unique<FrameReals>();
  for (const double amp : {above, below}) {
    expect_double_is_wrong(static_cast<float>(3.0 * amp), to_single(3.0L * amp));
    // Every difference 3, and a single one at each place of the loops'
    // registers and of the tail, the others 0.
    for (int i = 0; i < 22; ++i) buffer->samples[i] = static_cast<std::int16_t>(3 * i);
    buffer->fill = 22;
    preemphasize(*buffer, 2, 19, amp, *ref);
    fast_preemphasize(*buffer, 2, 19, amp, *fast);
    EXPECT_TRUE(same_bits(ref->values, fast->values, 19)) << hex(amp);
    for (int place = 0; place < 19; ++place) {
      for (int i = 0; i < 22; ++i) buffer->samples[i] = static_cast<std::int16_t>(i <= place ? 0 : 3);
      preemphasize(*buffer, 2, 19, amp, *ref);
      fast_preemphasize(*buffer, 2, 19, amp, *fast);
      EXPECT_TRUE(same_bits(ref->values, fast->values, 19)) << "the difference at " << place << ", " << hex(amp);
      // The same single difference times a factor that takes it beyond the
      // singles: the error, raised by the reference, wherever it lies.
      const auto ref_error = error_of([&] { preemphasize(*buffer, 2, 19, 2e38, *ref); });
      const auto fast_error = error_of([&] { fast_preemphasize(*buffer, 2, 19, 2e38, *fast); });
      ASSERT_TRUE(ref_error.has_value());
      EXPECT_TRUE(same_error(ref_error, fast_error)) << "an overflow at " << place;
    }
  }
}

TEST_P(FastPath, TwiddleProductNextToABoundary) {
  // A stage of span le2 has twiddles (cs, sn) rotated u times, by the
  // transform's recurrence, with cs = cos t, sn = -sin t, t the double
  // nearest pi / le2. For the value (re, im) at complex position le2 + u
  // before it, tr = re * wr - im * wi. Take im where -im * wi falls next
  // to a midpoint between singles and re closing the gap. A single
  // complex input at position le2 after bit reversal reaches positions
  // le2 .. 2 le2 - 1 unchanged (every other input is 0), so the stage
  // multiplies it by each of its twiddles. The cases: index 1 of the third
  // stage, and index 2 of the fourth, in the second pair of a group of four
  // butterflies (its other twiddle of the same sine, index 6, is in such a
  // pair too), and index 5 of the fifth, in the upper four of a group of
  // eight (as AVX-512 forms them).
  struct Case {
    int le2, u, input;  // input: the complex input that lands at position le2
  };
  for (const Case c : {Case{4, 1, 64}, Case{8, 2, 32}, Case{16, 5, 16}}) {
    double theta = to_double(TWO_PI_EXT);
    for (int le = 1; le <= c.le2; le *= 2) theta = to_double(ext(theta) / 2);
    const double cs = to_double(std::cos(ext(theta))), sn = to_double(-std::sin(ext(theta)));
    double wr = 1, wi = 0;
    for (int i = 0; i < c.u; ++i) rotate_twiddle(wr, wi, cs, sn);
    auto ref = std::make_unique<FftBuffer>();
    auto fast = std::make_unique<FftBuffer>();
    int found = 0;
    for (float im = 1.0f; found < 20 && im < 1.5f; im = std::nextafter(im, 2.0f)) {
      const Extended main = -ext(im) * wi;  // in [0.7, 1.1): single unit 2^-24
      const Extended unit = 0x1p-24L;
      const Extended gap = (std::floor(main / unit) + 0.5L) * unit - main;
      if (gap > 0x1p-56L) continue;
      float re = static_cast<float>(gap / wr);
      for (int i = 0; i < 4; ++i) re = std::nextafter(re, 0.0f);
      for (int i = 0; i < 9; ++i, re = std::nextafter(re, 1.0f)) {
        // Wrong in double with both products rounded (as with SSE2) or only
        // the second (as the fused form of AVX2).
        const double re_wr = static_cast<double>(re) * wr, im_wi = static_cast<double>(im) * wi;
        const float by_extended = to_single(ext(re) * wr - ext(im) * wi);
        if (bits(static_cast<float>(re_wr - im_wi)) == bits(by_extended) &&
            bits(static_cast<float>(std::fma(static_cast<double>(re), wr, -im_wi))) == bits(by_extended))
          continue;
        ++found;
        for (float& v : ref->v) v = 0;
        ref->v[2 * c.input] = re;
        ref->v[2 * c.input + 1] = im;
        *fast = *ref;
        real_fft(*ref, 10);
        fast_real_fft(*fast);
        EXPECT_TRUE(same_bits(ref->v, fast->v, FFT_FLOATS))
            << "le2 = " << c.le2 << ", u = " << c.u << ", re = " << hex(re) << ", im = " << hex(im);
      }
    }
    EXPECT_GE(found, 20) << "le2 = " << c.le2 << ", u = " << c.u;
  }
}

// ---------------------------------------------------------------------------
// The transform's exact fallback: a stage or the unpacking pass whose check
// fails is formed again one butterfly (one bin) at a time from the exact
// singles before it, the butterflies the check cannot settle by the
// reference's own arithmetic, and the stages after it go on fast. Each
// case makes one product of one butterfly cancel (two large parts, a
// result about 2^-24 of them: the bound spans a rounding boundary), in the
// real or the imaginary part, at every stage and in every lane position of
// the widest vectors (eight butterflies a register); the case is kept only
// when the fallback was taken, and the whole transform must be the
// reference's, bit for bit.

// The twiddle of index u of the stage of span le2, by the transform's
// recurrence (cs = cos t, sn = -sin t, t the double nearest pi / le2).
std::pair<double, double> stage_twiddle(int le2, int u) {
  double theta = to_double(TWO_PI_EXT);
  for (int le = 1; le <= le2; le *= 2) theta = to_double(ext(theta) / 2);
  const double cs = to_double(std::cos(ext(theta))), sn = to_double(-std::sin(ext(theta)));
  double wr = 1, wi = 0;
  for (int i = 0; i < u; ++i) rotate_twiddle(wr, wi, cs, sn);
  return {wr, wi};
}

// The twiddle of bin k of the unpacking pass, for an inner transform of
// `points` complex values.
std::pair<double, double> unpack_twiddle(int points, int k) {
  const double cs = to_double(std::cos(PI_EXT / points)), sn = to_double(-std::sin(PI_EXT / points));
  double wr = 1, wi = 0;
  for (int i = 0; i < k; ++i) rotate_twiddle(wr, wi, cs, sn);
  return {wr, wi};
}

// A complex value (re, im) whose product re * c_re + im * c_im nearly
// cancels: the larger coefficient's input is lead, the other the single
// nearest the value that cancels it.
std::pair<float, float> cancelling(float lead, double c_re, double c_im) {
  if (std::fabs(c_re) >= std::fabs(c_im)) return {lead, to_single(-ext(lead) * c_re / c_im)};
  return {to_single(-ext(lead) * c_im / c_re), lead};
}

// The part of a twiddled value (re, im) * (wr, wi) as re * c_re + im * c_im:
// tr = re * wr - im * wi, ti = im * wr + re * wi.
std::pair<double, double> part_coefficients(bool imaginary, double wr, double wi) {
  return imaginary ? std::pair{wi, wr} : std::pair{wr, -wi};
}

// float(double evaluation) differs from the reference's single: the fast
// value is wrong there, and only the fallback gives the right one.
bool wrong_in_double(float re, float im, double c_re, double c_im) {
  const double by_double = static_cast<double>(re) * c_re + static_cast<double>(im) * c_im;
  return bits(static_cast<float>(by_double)) != bits(to_single(ext(re) * c_re + ext(im) * c_im));
}

// fast_real_fft of input against real_fft; true when the fast form fell
// back.
template <int Log2>
bool expect_same_transform(const FftBufferOf<Log2>& input, const std::string& what) {
  auto ref = std::make_unique<FftBufferOf<Log2>>(input);
  auto fast = std::make_unique<FftBufferOf<Log2>>(input);
  real_fft(*ref, Log2);
  const std::uint64_t before = fallback_count(Fallback::TRANSFORM);
  fast_real_fft(*fast);
  const bool fell_back = fallback_count(Fallback::TRANSFORM) != before;
  EXPECT_TRUE(same_bits(ref->v, fast->v, static_cast<int>(std::size(ref->v)))) << what;
  return fell_back;
}

// Every stage of span le2 >= 2 (the first has exact products), each lane
// position of eight butterflies (u = 8 .. 15 where the span allows, else
// every index but 0, whose twiddle (1, 0) is exact), both parts, of one
// transform length. A single complex input at position le2 after bit
// reversal reaches positions le2 .. 2 le2 - 1 unchanged (every other input
// is 0), so stage le2 multiplies it by each of its twiddles, and case u's
// cancels there.
template <int Log2>
void expect_exact_stage_fallbacks() {
  constexpr int POINTS = TransformSizes<Log2>::BIN_COUNT;
  int cases = 0, wrong = 0;
  for (int le2 = 2; le2 < POINTS; le2 *= 2) {
    const int input = POINTS / (2 * le2);
    for (int u = le2 <= 8 ? 1 : 8; u < std::min(le2, 16); ++u) {
      const auto [wr, wi] = stage_twiddle(le2, u);
      for (const bool imaginary : {false, true}) {
        const auto [c_re, c_im] = part_coefficients(imaginary, wr, wi);
        const std::string what = "2^" + std::to_string(Log2) + " points, le2 = " + std::to_string(le2) +
                                 ", u = " + std::to_string(u) + (imaginary ? ", ti" : ", tr");
        bool fell_back = false;
        float lead = 1.0f + 0.0625f * static_cast<float>(u);
        for (int attempt = 0; attempt < 16 && !fell_back; ++attempt, lead = std::nextafter(lead, 4.0f)) {
          const auto [re, im] = cancelling(lead, c_re, c_im);
          auto buffer = std::make_unique<FftBufferOf<Log2>>();
          for (float& v : buffer->v) v = 0;
          buffer->v[2 * input] = re;
          buffer->v[2 * input + 1] = im;
          fell_back = expect_same_transform<Log2>(*buffer, what);
          if (fell_back) wrong += wrong_in_double(re, im, c_re, c_im) ? 1 : 0;
        }
        EXPECT_TRUE(fell_back) << what << ": no attempt reached the fallback";
        ++cases;
      }
    }
  }
  // Some of the butterflies that fell back are ones where the double value
  // itself is wrong.
  EXPECT_GT(wrong, 0) << "of " << cases << " cases";
}

TEST_P(FastPath, TransformFallsBackButterflyByButterfly) {
  expect_exact_stage_fallbacks<10>();
  expect_exact_stage_fallbacks<11>();
  expect_exact_stage_fallbacks<12>();
}

TEST_P(FastPath, TransformFallsBackBinByBinInTheUnpacking) {
  // Complex inputs (0, s) at position 0 and (0, t) at POINTS / 4 (after bit
  // reversal positions 0 and 2) give an inner transform Z of period 4:
  // Z[k] = (t, s) for k = 1 mod 4 and (-t, s) for k = 3 mod 4 (the second
  // stage's twiddle of index 1, (cos(pi / 2) ~ 6e-17, -1), adds t * 6e-17
  // to s, far below its unit). So an odd bin k unpacks h2 = (s, -t) or
  // (s, t): two free singles, and t cancels s's product in tr or in ti of
  // that bin. (An even bin's h2i is 0 here: it has no product to cancel.)
  // The odd bins are the first of each pair of bins SSE2 and AVX2 take and
  // the first and third of the four an AVX-512 step takes; some at each end
  // of the pass.
  constexpr int POINTS = BIN_COUNT;
  int wrong = 0;
  for (const int k : {1, 3, 5, 7, 129, 131, 253, 255}) {
    const auto [wr, wi] = unpack_twiddle(POINTS, k);
    const double sign = k % 4 == 1 ? -1 : 1;  // h2i = sign * t
    for (const bool imaginary : {false, true}) {
      const auto [c_re, c_im] = part_coefficients(imaginary, wr, wi);  // of (h2r, h2i)
      const std::string what = "bin " + std::to_string(k) + (imaginary ? ", ti" : ", tr");
      bool fell_back = false;
      float s = 1.0f + 0.03125f * static_cast<float>(k % 16);
      for (int attempt = 0; attempt < 16 && !fell_back; ++attempt, s = std::nextafter(s, 4.0f)) {
        const double t_coefficient = sign * c_im;
        const float t = to_single(-ext(s) * c_re / t_coefficient);
        auto buffer = std::make_unique<FftBuffer>();
        for (float& v : buffer->v) v = 0;
        buffer->v[1] = s;
        buffer->v[2 * (POINTS / 4) + 1] = t;
        fell_back = expect_same_transform<FFT_LOG2>(*buffer, what);
        if (fell_back) wrong += wrong_in_double(s, static_cast<float>(sign * t), c_re, c_im) ? 1 : 0;
      }
      EXPECT_TRUE(fell_back) << what << ": no attempt reached the fallback";
    }
  }
  EXPECT_GT(wrong, 0);
}

TEST_P(FastPath, PowerAndSumsNextToABoundary) {
  // re^2 = 4097^2 = 2^24 + 2^13 + 1 is a midpoint between two singles;
  // im^2 = 2^-32 lifts it above in extended but not in double. A tiny
  // calibration value keeps the case for the subtraction too.
  const float re = 4097, im = 0x1p-16f;
  expect_double_is_wrong(static_cast<float>(static_cast<double>(re) * re + static_cast<double>(im) * im),
                         to_single(ext(re) * re + ext(im) * im));
  const Spectra spectra;
  // Bin 0 too, whose power the fast form leaves unwatched when a part is 0.
  for (const int bin : {10, 0}) {
    const std::string at = " at bin " + std::to_string(bin);
    auto fft = std::make_unique<FftBuffer>();
    for (float& v : fft->v) v = 1;
    fft->v[2 * bin] = re;
    fft->v[2 * bin + 1] = im;
    float cal[BINS] = {};
    expect_same_power(*fft, cal, spectra, false, "no calibration" + at);
    cal[bin] = 0x1p-149f;
    expect_double_is_wrong(static_cast<float>((static_cast<double>(re) * re + static_cast<double>(im) * im) - cal[bin]),
                           to_single((ext(re) * re + ext(im) * im) - cal[bin]));
    expect_same_power(*fft, cal, spectra, false, "tiny calibration" + at);
  }
  // re^2 exactly a midpoint with im = 0: the exact power, rounded to even.
  auto fft = std::make_unique<FftBuffer>();
  for (float& v : fft->v) v = 1;
  fft->v[0] = re;
  fft->v[1] = 0;
  const float no_cal[BINS] = {};
  expect_same_power(*fft, no_cal, spectra, false, "a midpoint at bin 0");
  // Powers equal to their calibration, and zero powers less +0 or -0:
  // exact zero differences, +0 in the reference (and -0.5 between them).
  float equal[BINS];
  for (int k = 0; k < BINS; ++k) {
    const bool zero = k % 4 < 2;
    fft->v[2 * k] = fft->v[2 * k + 1] = zero ? 0.0f : 1.0f;
    equal[k] = zero ? (k % 4 == 0 ? -0.0f : 0.0f) : (k % 4 == 2 ? 2.0f : 2.5f);
  }
  expect_same_power(*fft, equal, spectra, false, "powers equal to their calibration");
}

TEST_P(FastPath, MomentChainsNextToABoundary) {
  auto tables = std::make_unique<BinTables>();
  for (int i = 0; i < BINS; ++i) {
    tables->bin_khz[i] = 1.0f + static_cast<float>(i);
    tables->bin_bark[i] = 2.0f + static_cast<float>(i);
    tables->bin_bark_step[i] = 1.0f;
  }
  auto p = std::make_unique<PowerSpectrum>();
  for (float& v : p->power) v = 0;

  // Bark weight sum: S = 1 + 2^-23 (odd), then S + p * step with
  // p * step = 2^-24 (1 - 2^-38), just below the midpoint 1 + 2^-23 + 2^-24.
  p->power[1] = 1 + 0x1p-23f;
  p->power[2] = 0x1p-24f * (1 + 0x1p-19f);
  tables->bin_bark_step[2] = 1 - 0x1p-19f;
  const double v2 = static_cast<double>(p->power[2]) * tables->bin_bark_step[2];
  expect_double_is_wrong(static_cast<float>(v2 + p->power[1]),
                         to_single(ext(p->power[2]) * tables->bin_bark_step[2] + p->power[1]));
  expect_same_moments(*p, {1, 2}, *tables, "Bark sum");
  // Paired with an ordinary frame, the doubtful chain is still seen.
  auto other = std::make_unique<PowerSpectrum>();
  for (int i = 0; i < BINS; ++i) other->power[i] = 0.25f * static_cast<float>(1 + i % 7);
  expect_same_pair(*p, *other, {1, 2}, *tables, "Bark sum");

  // kHz centroid: weights 0.5 + 2^-20 and 0.5 - 2^-20 (sum exactly 1), the
  // first term rounding to 1 + 2^-23, the second 2^-24 (1 - 2^-38).
  tables->bin_bark_step[2] = 1.0f;
  p->power[1] = 0.5f + 0x1p-20f;
  p->power[2] = 0.5f - 0x1p-20f;
  tables->bin_khz[2] = 0x1p-23f * (1 + 0x1p-19f);
  int found = 0;
  float x = (1 + 0x1p-23f) / p->power[1];
  for (int step = 0; step < 50; ++step) x = std::nextafter(x, 0.0f);
  for (int step = 0; step < 100; ++step, x = std::nextafter(x, 4.0f)) {
    tables->bin_khz[1] = x;
    const float m = static_cast<float>(static_cast<double>(x) * p->power[1]);
    if (m != 1 + 0x1p-23f) continue;
    const double term = static_cast<double>(tables->bin_khz[2]) * p->power[2];
    if (bits(static_cast<float>(term + m)) == bits(to_single(ext(tables->bin_khz[2]) * p->power[2] + m))) continue;
    ++found;
    expect_same_moments(*p, {1, 2}, *tables, "kHz centroid, x1 = " + hex(x));
    expect_same_pair(*p, *other, {1, 2}, *tables, "kHz centroid, x1 = " + hex(x));
  }
  EXPECT_GT(found, 0);
}

// ---------------------------------------------------------------------------
// Number writing: the fast writer gives write_real's text.

template <class Value>
::testing::AssertionResult same_text_as(Value value, int width, int decimals) {
  char ref[160], fast[160];
  const std::size_t n_ref = write_real(ref, static_cast<Extended>(value), width, decimals);
  const std::size_t n_fast = fast_write_real(fast, value, width, decimals);
  if (std::string(ref, n_ref) == std::string(fast, n_fast)) return ::testing::AssertionSuccess();
  char shown[64];
  std::snprintf(shown, sizeof shown, "%La (%zu-byte form)", static_cast<Extended>(value), sizeof(Value));
  return ::testing::AssertionFailure() << shown << " w " << width << " d " << decimals << ": reference \""
                                       << std::string(ref, n_ref) << "\", fast \"" << std::string(fast, n_fast) << "\"";
}

// In every form that holds the value exactly: the single and double forms
// take the parts from the number's own bits.
::testing::AssertionResult same_text(Extended value, int width, int decimals) {
  ::testing::AssertionResult result = same_text_as(value, width, decimals);
  const bool nan = std::isnan(value);
  if (result && (nan || static_cast<double>(value) == value))
    result = same_text_as(static_cast<double>(value), width, decimals);
  if (result && (nan || static_cast<float>(value) == value))
    result = same_text_as(static_cast<float>(value), width, decimals);
  return result;
}

void expect_same_text_all_formats(Extended value) {
  for (int decimals : {0, 1, 3, 5, 9, 17, 18, 25, -2})
    for (int width : {0, 3, 12, 70}) ASSERT_TRUE(same_text(value, width, decimals));
}

TEST(FastNumberText, OfRandomSinglesDoublesAndExtendeds) {
  std::mt19937_64 rng(5);
  for (int i = 0; i < 30000; ++i) {
    expect_same_text_all_formats(std::bit_cast<float>(static_cast<std::uint32_t>(rng())));
    if (::testing::Test::HasFatalFailure()) return;
  }
  for (int i = 0; i < 20000; ++i) {
    // Doubles of every magnitude the result lines can meet, and beyond.
    const double x =
        std::ldexp(std::uniform_real_distribution<double>(-1, 1)(rng), static_cast<int>(rng() % 200) - 100);
    expect_same_text_all_formats(x);
    expect_same_text_all_formats(std::bit_cast<double>(rng()));
    // Extendeds with a full 64-bit mantissa.
    const Extended e = std::ldexp(static_cast<Extended>(rng() | (1ULL << 63)), static_cast<int>(rng() % 140) - 130);
    expect_same_text_all_formats(i % 2 == 0 ? e : -e);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(FastNumberText, AtRoundingEdges) {
  std::vector<Extended> values = {0.0L,
                                  -0.0L,
                                  0.5L,
                                  1.5L,
                                  2.5L,
                                  -2.5L,
                                  0.0625L,
                                  0.125L,
                                  0.0005L,
                                  -0.0004L,
                                  -0.0005L,
                                  9.9995L,
                                  99.95L,
                                  0.9995L,
                                  1e-10L,
                                  1e17L,
                                  1e18L,
                                  9.999999999999999999e17L,
                                  1e36L,
                                  -1e36L,
                                  9.99999999999999999e35L,
                                  12345678.5L,
                                  65535.5L,
                                  1e-4L,
                                  1.0e16L,
                                  123456789012345678.0L};
  // x.xxx5 and its neighbours in every width, as singles, doubles and extendeds.
  for (int k = 0; k < 3000; ++k) {
    const Extended exact = (static_cast<Extended>(k) * 2 + 1) / 2000.0L;  // k/1000 + 0.0005
    values.push_back(exact);
    values.push_back(-exact);
    values.push_back(static_cast<float>(exact));
    values.push_back(static_cast<double>(exact));
    values.push_back(std::nextafter(static_cast<double>(exact), 0.0));
    values.push_back(std::nextafter(static_cast<float>(exact), 1e9f));
    values.push_back(static_cast<Extended>(k) + 0.5L);
  }
  // Next to powers of ten, where the digit string gains a digit.
  for (int e = -12; e <= 38; ++e) {
    const Extended p = std::pow(10.0L, static_cast<Extended>(e));
    for (Extended x : {p, std::nextafter(p, 0.0L), std::nextafter(p, 1e40L)}) {
      values.push_back(x);
      values.push_back(static_cast<double>(x));
      values.push_back(std::nextafter(static_cast<double>(x), 0.0));
      values.push_back(std::nextafter(static_cast<double>(x), 1e300));
      values.push_back(static_cast<float>(x));
      values.push_back(std::nextafter(static_cast<float>(x), 0.0f));
      values.push_back(std::nextafter(static_cast<float>(x), 1e30f));
    }
  }
  // Frame times in ms, written with 0 decimals in both places of a line.
  for (int i = 0; i < 20000; ++i) values.push_back(static_cast<double>(i) * 10.0 / 3.0);
  for (Extended v : values) {
    expect_same_text_all_formats(v);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// round_half_even rounds with rint, which differs from nearbyint only in the
// inexact flag. The frame step (its one use per frame) against the same
// step rounded by nearbyint, over long walks on grids whose steps fall on
// half samples (ties), whole samples, tiny and huge counts of samples, and
// times far from 0.
void next_frame_by_nearbyint(FrameCursor& cursor, const Settings& s) {
  cursor.nominal_ms = to_double(ext(cursor.nominal_ms) + s.step_ms);
  const Extended k = std::nearbyint((ext(cursor.nominal_ms) - cursor.actual_ms) / s.sample_ms);
  cursor.first_index += static_cast<std::int64_t>(k);
  cursor.actual_ms = to_double(k * s.sample_ms + cursor.actual_ms);
}

TEST(FastFraming, StepsLikeNearbyint) {
  struct Grid {
    double sample_ms, step_ms, start_ms;
  };
  std::vector<Grid> grids = {
      {1000.0 / 22050, 10, 0},         {0.125, 0.0625, 0},          {0.125, 0.1875, -3.0625},
      {0.125, 0.125, 1e12},            {1000.0 / 44100, 1, -1e6},   {0.1, 0.3, 0.05},
      {1.0 / 3, 0.5, 7},               {0.125, 0.125 / 1024, 0},    {0.125, 0x1p40, -0x1p41},
      {1000.0 / 8000, 12.3456789, 1e15}, {0.045, 0.0225, 0x1p40},
  };
  std::mt19937_64 rng(11);
  for (int i = 0; i < 200; ++i) {
    const double sample_ms = std::ldexp(std::uniform_real_distribution<double>(0.5, 1)(rng), -static_cast<int>(rng() % 12));
    // Steps of a few samples, often on a half sample exactly.
    const double samples = i % 2 == 0 ? static_cast<double>(rng() % 64) / 2 + 0.5
                                      : std::uniform_real_distribution<double>(0.01, 400)(rng);
    grids.push_back({sample_ms, sample_ms * samples, std::uniform_real_distribution<double>(-1e4, 1e4)(rng)});
  }
  for (const Grid& g : grids) {
    SCOPED_TRACE(::testing::Message() << g.sample_ms << " " << g.step_ms << " " << g.start_ms);
    Settings s;
    s.sample_ms = g.sample_ms;
    s.step_ms = g.step_ms;
    FrameCursor plain;
    plain.window_len = 441;
    plain.first_index = 2;
    plain.nominal_ms = g.start_ms;
    plain.actual_ms = g.start_ms;
    FrameCursor fast = plain;
    for (int step = 0; step < 3000; ++step) {
      next_frame_by_nearbyint(plain, s);
      next_frame(fast, s);
      ASSERT_EQ(fast.first_index, plain.first_index) << "step " << step;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(fast.nominal_ms), std::bit_cast<std::uint64_t>(plain.nominal_ms));
      ASSERT_EQ(std::bit_cast<std::uint64_t>(fast.actual_ms), std::bit_cast<std::uint64_t>(plain.actual_ms));
    }
  }
}

// A result line writes its time once and pads that text for the field of
// width 3 at the line's end: the text write_real gives for width 3.
TEST(FastNumberText, TimeOfWidthThreeIsThePaddedTime) {
  std::mt19937_64 rng(12);
  std::vector<double> times = {0, -0.0, 0.5, 1.5, 9.5, 99.4, 99.5, -9.5, -99.5, 999.5, 1e36, -1e40};
  for (int i = 0; i < 20000; ++i) {
    times.push_back(std::ldexp(std::uniform_real_distribution<double>(-1, 1)(rng), static_cast<int>(rng() % 60) - 10));
  }
  for (const double t : times) {
    char text[REAL_TEXT_MAX + 8];
    std::string padded(text, fast_write_real(text, t, 0, 0));
    if (padded.size() < 3) padded.insert(0, 3 - padded.size(), ' ');
    ASSERT_EQ(padded, format_real(t, 3, 0)) << t;
  }
}

}  // namespace
}  // namespace zuk::fast_test
