// The spectral pieces on their own: analysis window, real FFT (zuk's 1024
// points, and 2048 and 4096) and bin power, per-bin axis tables, and the moments of a spectrum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "core/runtime_error.h"
#include "signal/frame_level.h"
#include "spectrum/bin_tables.h"
#include "spectrum/fft.h"
#include "spectrum/moments.h"
#include "spectrum/window.h"

namespace {

using zuk::BinTables;
using zuk::Extended;
using zuk::FftBuffer;
using zuk::FrameReals;
using zuk::MomentSet;
using zuk::PowerSpectrum;
using zuk::RawMoments;
using zuk::WindowTable;
using zuk::ext;

// The input length and the highest bin. Since the input is real, bins 0 to 512 carry the whole
// spectrum, so loops over the bins run to BINS inclusive, which makes 513 of them.
constexpr int N = zuk::FFT_SIZE;
constexpr int BINS = N / 2;
constexpr float EPS = 0x1p-24f;  // half an ulp of 1 in single precision

// ---------------------------------------------------------------------------
// Window

TEST(SpectrumWindow, SmallWindows) {
  auto table = std::make_unique<WindowTable>();
  // With one sample the cosine is taken at half a turn, where it is -1, so the weight is (0.54 +
  // 0.46) / 0.54, about 1.85. This length therefore misses the unit gain that the longer ones
  // have.
  zuk::build_window(*table, 1);
  EXPECT_EQ(table->n, 1);
  EXPECT_NEAR(table->w[0], 1.0 / 0.54, 2e-7);

  // Both samples sit a quarter turn from an end, where the cosine is 0, leaving 0.54 / (0.54 * 2),
  // which is 0.5 exactly in a single.
  zuk::build_window(*table, 2);
  EXPECT_EQ(table->w[0], 0.5f);
  EXPECT_EQ(table->w[1], 0.5f);

  // The first angle is pi/4: (0.54 - 0.46 * 0.70711) / (0.54 * 4) = 0.099412. The second has the
  // cosine negated and gives 0.400588, and the other half mirrors these two.
  zuk::build_window(*table, 4);
  const double expected[] = {0.09941244, 0.40058756, 0.40058756, 0.09941244};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(table->w[i], expected[i], 1e-7) << i;

  // The table still holds the window of length 4 here, so n must be reset to 0 for a length that
  // has no samples, not merely left as it was.
  for (int n : {0, -3}) {
    zuk::build_window(*table, n);
    EXPECT_EQ(table->n, 0);
  }
}

// Hamming sampled at half-sample offsets, normalised to unit gain.
TEST(SpectrumWindow, ShapeSymmetryAndGain) {
  auto table = std::make_unique<WindowTable>();
  // The cosine summed over n evenly spaced points of a full turn vanishes for n of 2 or more, so
  // only the 0.54 terms remain and 0.54 * n over 0.54 * n gives the gain of 1. Length 1 is absent
  // because its cosine does not cancel.
  for (int n : {2, 3, 160, 441, 1000, 1024}) {
    zuk::build_window(*table, n);
    Extended sum = 0;
    for (int i = 0; i < n; ++i) {
      const double angle = 2 * std::numbers::pi * (i + 0.5) / n;
      const double reference = (0.54 - 0.46 * std::cos(angle)) / (0.54 * n);
      ASSERT_NEAR(table->w[i], reference, reference * 1.2e-7) << "n " << n << " i " << i;
      // Sample n - 1 - i has the angle 2 pi minus that of sample i, hence the same cosine. The
      // comparison allows the few units in the last place that gtest grants singles, as the two
      // cosines may be rounded differently.
      ASSERT_FLOAT_EQ(table->w[i], table->w[n - 1 - i]) << "n " << n << " i " << i;
      sum += table->w[i];
    }
    EXPECT_NEAR(static_cast<double>(sum), 1.0, 2e-7) << "n " << n;
  }
}

// ---------------------------------------------------------------------------
// FFT

TEST(SpectrumFft, PowerOfTwo) {
  const struct {
    int e;
    int value;
  } cases[] = {{-3, 1}, {0, 1}, {1, 2}, {9, 512}, {10, 1024}};
  // A negative exponent gives 1, not a fraction: the result is an integer and does not go below 1.
  for (const auto& c : cases) EXPECT_EQ(zuk::power_of_two(c.e), c.value) << c.e;
}

// The second argument is the base-2 logarithm of the length, so 3 clears 8 values and 10 clears
// 1024. The buffer is longer than the input by two values, because 513 complex bins take 1026
// reals; those two must keep their 5.
TEST(SpectrumFft, ZeroFillClearsOnlyTheInputView) {
  FftBuffer buffer;
  for (float& v : buffer.v) v = 5.0f;
  zuk::zero_fill(buffer, 3);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(buffer.v[i], 0.0f) << i;
  EXPECT_EQ(buffer.v[8], 5.0f);
  zuk::zero_fill(buffer, 10);
  for (int i = 0; i < N; ++i) ASSERT_EQ(buffer.v[i], 0.0f) << i;
  EXPECT_EQ(buffer.v[N], 5.0f);
  EXPECT_EQ(buffer.v[N + 1], 5.0f);
}

TEST(SpectrumFft, BinPowerIsExtended) {
  FftBuffer buffer{};
  buffer.re(3) = 3.0f;
  buffer.im(3) = 4.0f;
  EXPECT_EQ(zuk::bin_power(buffer, 3), 25.0L);
  // (1 + 2^-23)^2 needs more bits than a single or a double holds.
  buffer.re(5) = 1.0f + 0x1p-23f;
  buffer.im(5) = 1.0f + 0x1p-23f;
  // Both squares are 1 + 2^-22 + 2^-46, so their sum is 2 + 2^-21 + 2^-45. Rounding the result to
  // a single would drop the last term, and the exact comparison would fail.
  EXPECT_EQ(zuk::bin_power(buffer, 5), 2 * (1 + 0x1p-22L + 0x1p-46L));
}

TEST(SpectrumFft, ImpulseAtZero) {
  FftBuffer buffer{};
  buffer.v[0] = 1.0f;
  // The transform works in place: v holds the samples before the call, and re and im read the bins
  // from the same buffer after it. An impulse at time 0 meets a twiddle of 1 in every bin, so the
  // results are compared exactly.
  zuk::real_fft(buffer, 10);
  for (int k = 0; k <= BINS; ++k) {
    ASSERT_EQ(buffer.re(k), 1.0f) << k;
    ASSERT_EQ(buffer.im(k), 0.0f) << k;
    ASSERT_EQ(zuk::bin_power(buffer, k), 1.0L) << k;
  }
}

// An impulse one sample later turns bin k by k/1024 of a turn, so each output is a twiddle factor
// itself. Unlike the impulse at 0, this one reveals the sign of the exponent: the imaginary part
// is minus the sine.
TEST(SpectrumFft, ImpulseAtOne) {
  FftBuffer buffer{};
  buffer.v[1] = 1.0f;
  zuk::real_fft(buffer, 10);
  for (int k = 0; k <= BINS; ++k) {
    const Extended angle = 2 * std::numbers::pi_v<Extended> * k / N;
    ASSERT_NEAR(buffer.re(k), static_cast<double>(std::cos(angle)), 2 * EPS) << k;
    ASSERT_NEAR(buffer.im(k), static_cast<double>(-std::sin(angle)), 2 * EPS) << k;
    ASSERT_NEAR(static_cast<double>(zuk::bin_power(buffer, k)), 1.0, 4 * EPS) << k;
  }
  EXPECT_NEAR(buffer.im(1), -0.0061359, 1e-7);
  // Bins 0 and 512 of a real signal are purely real, so their imaginary parts must be exactly 0,
  // not just small.
  EXPECT_EQ(buffer.im(0), 0.0f);
  EXPECT_EQ(buffer.im(BINS), 0.0f);
}

// With integer inputs the sums behind bins 0 and 512 stay exact in singles.
TEST(SpectrumFft, EdgeBinsAreSumAndAlternatingSum) {
  std::mt19937 rng(11u);
  std::uniform_int_distribution<int> value(-1000, 1000);
  for (int frame = 0; frame < 20; ++frame) {
    FftBuffer buffer{};
    // The largest possible sum is 1024 * 1000 = 1024000, well under 2^24 = 16777216, up to which a
    // single holds every integer. That is what permits exact comparison below.
    long sum = 0, alternating = 0;
    for (int t = 0; t < N; ++t) {
      const int x = value(rng);
      buffer.v[t] = static_cast<float>(x);
      sum += x;
      // At bin 512 the twiddle is half a turn for each sample, so it only flips the sign of the
      // odd samples.
      alternating += t % 2 == 0 ? x : -x;
    }
    zuk::real_fft(buffer, 10);
    EXPECT_EQ(buffer.re(0), static_cast<float>(sum));
    EXPECT_EQ(buffer.re(BINS), static_cast<float>(alternating));
    EXPECT_EQ(buffer.im(0), 0.0f);
    EXPECT_EQ(buffer.im(BINS), 0.0f);
  }
}

// The plain DFT of x[0..n-1], bins 0..n/2, in extended precision.
struct ReferenceSpectrum {
  std::vector<Extended> re, im;
};

// Takes the cosines and sines of all n angles once, then sums every bin directly, about n * n / 2
// steps in all. It shares no code with the fast transform, so a fault in one does not hide in the
// other. The sine is subtracted, which is the same sign convention as in the impulse test.
ReferenceSpectrum reference_dft(const float* x, int n) {
  std::vector<Extended> table(2 * static_cast<std::size_t>(n));
  for (int m = 0; m < n; ++m) {
    const Extended angle = 2 * std::numbers::pi_v<Extended> * m / n;
    table[2 * static_cast<std::size_t>(m)] = std::cos(angle);
    table[2 * static_cast<std::size_t>(m) + 1] = std::sin(angle);
  }
  ReferenceSpectrum out{std::vector<Extended>(static_cast<std::size_t>(n / 2 + 1)),
                        std::vector<Extended>(static_cast<std::size_t>(n / 2 + 1))};
  for (int k = 0; k <= n / 2; ++k) {
    Extended re = 0, im = 0;
    for (int t = 0; t < n; ++t) {
      // Whole turns are dropped so that the product indexes the table: with n = 1024, t = 700 and
      // k = 3, 2100 becomes 52. It also keeps the angle below one turn, so accuracy does not fall
      // as t * k grows.
      const auto m = static_cast<std::size_t>((static_cast<std::int64_t>(t) * k) % n);
      re += x[t] * table[2 * m];
      im -= x[t] * table[2 * m + 1];
    }
    out.re[static_cast<std::size_t>(k)] = re;
    out.im[static_cast<std::size_t>(k)] = im;
  }
  return out;
}

// Largest deviation of the transform from the reference, in units of
// single-precision rounding of the frame's root energy. A transform of
// single reals in log2(n) stages stays within a few units; a wrong
// twiddle, sign or unpacking step is off by thousands.
template <int Log2>
double deviation_in_rounding_units(const zuk::FftBufferOf<Log2>& out, const float* x) {
  constexpr int n = zuk::TransformSizes<Log2>::FFT_SIZE;
  const ReferenceSpectrum reference = reference_dft(x, n);
  Extended energy = 0;
  // The energy comes from x, which must be the samples as they were before the transform, since
  // the buffer now holds the bins. It must not be 0, because the result is divided by its root.
  for (int t = 0; t < n; ++t) energy += ext(x[t]) * x[t];
  Extended worst = 0;
  for (int k = 0; k <= n / 2; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    const Extended dr = out.re(k) - reference.re[kk], di = out.im(k) - reference.im[kk];
    worst = std::max(worst, std::sqrt(dr * dr + di * di));
    // The power agrees to the same scale.
    const Extended ref_power = reference.re[kk] * reference.re[kk] + reference.im[kk] * reference.im[kk];
    const Extended dp = std::fabs(zuk::bin_power(out, k) - ref_power);
    // An amplitude error d changes a power P by at most 2 * sqrt(P) * d + d * d. With d at 16
    // rounding units the first term is the one written here, and d * d is 256 * 2^-48 of the
    // energy, about 9.1e-13, which the 1e-12 covers. Without that second term, bins with almost no
    // power would fail.
    EXPECT_LE(dp, 2 * std::sqrt(ref_power) * 16 * EPS * std::sqrt(energy) + energy * 1e-12L) << "bin " << k;
  }
  return static_cast<double>(worst / (EPS * std::sqrt(energy)));
}

// zuk's 1024 points, and the 2048 and 4096 of zuk-run's own runs: the same
// transform structure, one stage more each.
template <int Log2>
double worst_deviation_from_plain_dft() {
  constexpr int n = zuk::TransformSizes<Log2>::FFT_SIZE;
  std::mt19937 rng(5u);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  double worst = 0;
  for (int frame = 0; frame < 8; ++frame) {
    auto buffer = std::make_unique<zuk::FftBufferOf<Log2>>();
    std::vector<float> x(static_cast<std::size_t>(n));
    // The same single goes into both the buffer and x, because the transform overwrites the buffer
    // and the reference still needs the samples. Odd frames are 30000 times louder; as the
    // deviation is relative to the frame's energy, one limit serves both.
    for (int t = 0; t < n; ++t) x[static_cast<std::size_t>(t)] = buffer->v[t] = uniform(rng) * (frame % 2 ? 3e4f : 1.0f);
    zuk::real_fft(*buffer, Log2);
    worst = std::max(worst, deviation_in_rounding_units(*buffer, x.data()));
  }
  return worst;
}

TEST(SpectrumFft, AgreesWithPlainDft) {
  const double worst[] = {worst_deviation_from_plain_dft<10>(), worst_deviation_from_plain_dft<11>(),
                          worst_deviation_from_plain_dft<12>()};
  // The limit of 16 units is the same as the one built into the tolerance of the bin powers, so
  // the two checks agree on what counts as rounding.
  EXPECT_LT(worst[0], 16.0);
  EXPECT_LT(worst[1], 16.0);  // 2048 points
  EXPECT_LT(worst[2], 16.0);  // 4096 points
  RecordProperty("worst_deviation_units", std::to_string(worst[0]));
  RecordProperty("worst_deviation_units_2048", std::to_string(worst[1]));
  RecordProperty("worst_deviation_units_4096", std::to_string(worst[2]));
}

// A windowed frame of n < 1024 samples is zero-padded: nothing in the
// buffer from before survives, and the result is the DFT of the padded frame.
TEST(SpectrumFft, ShortFrameIsZeroPadded) {
  auto reals = std::make_unique<FrameReals>();
  auto window = std::make_unique<WindowTable>();
  const int n = 160;
  zuk::build_window(*window, n);
  std::mt19937 rng(3u);
  std::uniform_real_distribution<float> uniform(-5000.0f, 5000.0f);
  for (float& v : reals->values) v = uniform(rng);  // beyond n too: must not be read

  // The two buffers start differently, one full of 123 and one of zeros. If the padding did not
  // clear the values after sample n, the old contents would show up in the bins of the first.
  FftBuffer dirty, clean{};
  for (float& v : dirty.v) v = 123.0f;
  zuk::transform_frame(dirty, *reals, *window, n);
  // The samples past n are random in the first call and zero in the second. Equal results thus
  // show that neither they nor the old buffer contents take part.
  for (int i = n; i < N; ++i) reals->values[i] = 0;
  zuk::transform_frame(clean, *reals, *window, n);
  // Comparing bytes is stricter than comparing values: it covers the whole buffer and also tells
  // -0 from +0.
  EXPECT_EQ(std::memcmp(dirty.v, clean.v, sizeof dirty.v), 0);

  float x[N] = {};
  // Rebuilds the input of the transform for the reference: each product is formed in extended
  // precision and rounded once to a single, and the values from 160 on stay 0.
  for (int i = 0; i < n; ++i) x[i] = static_cast<float>(ext(reals->values[i]) * window->w[i]);
  EXPECT_LT(deviation_in_rounding_units(clean, x), 16.0);
}

// A cosine on bin k0 through the real window of 1024 samples: A^2/4 in bin
// k0, (A^2/4)(0.46/1.08)^2 in each neighbour, nothing elsewhere.
TEST(SpectrumFft, WindowedCosine) {
  auto reals = std::make_unique<FrameReals>();
  auto window = std::make_unique<WindowTable>();
  zuk::build_window(*window, N);
  const double a = 1000.0;
  const double peak = a * a / 4;
  const double side = peak * (0.46 / 1.08) * (0.46 / 1.08);
  EXPECT_NEAR(side / (a * a), 0.045353, 1e-6);
  // A real cosine has a mirror image at -k0, and the window spreads both by one bin. From 2 to 510
  // the two groups stay apart; at 1 or 511 they would overlap in bin 0 or 512 and the expected
  // side power would no longer hold.
  for (int k0 : {2, 3, 100, 256, 257, 509, 510}) {
    for (int t = 0; t < N; ++t) {
      // Reducing t * k0 by whole periods keeps the angle below one turn, so late samples are as
      // accurate as early ones.
      const Extended angle = 2 * std::numbers::pi_v<Extended> * ((t * k0) % N) / N;
      reals->values[t] = static_cast<float>(a * std::cos(angle));
    }
    FftBuffer buffer;
    zuk::transform_frame(buffer, *reals, *window, N);
    for (int k = 0; k <= BINS; ++k) {
      const double power = static_cast<double>(zuk::bin_power(buffer, k));
      if (k == k0) {
        EXPECT_NEAR(power, peak, peak * 1e-6) << "k0 " << k0;
      } else if (k == k0 - 1 || k == k0 + 1) {
        EXPECT_NEAR(power, side, side * 1e-6) << "k0 " << k0 << " bin " << k;
      } else {
        EXPECT_LT(power, peak * 1e-13) << "k0 " << k0 << " bin " << k;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Axis tables

class SpectrumBinTables : public ::testing::Test {
 protected:
  // With 512 bins and 0.1 the spacing is 0.5 / (512 * 0.1) kHz, so bin i lies at i / 102.4 kHz and
  // bin 512 at 5 kHz.
  void SetUp() override { zuk::build_bin_tables(*tables, 512, 0.1); }
  std::unique_ptr<BinTables> tables = std::make_unique<BinTables>();
};

TEST_F(SpectrumBinTables, LowBinsAreClampedAndCarryNoBarkWidth) {
  // Bin 15 lies at 0.1465 kHz, under the floor of 0.15, and bin 16 at 0.15625, above it. Bins up
  // to 15 share one frequency and so one Bark value, which makes their steps exactly 0.
  for (int i = 0; i <= 15; ++i) {
    EXPECT_EQ(tables->bin_khz[i], 0.15f) << i;
    EXPECT_NEAR(tables->bin_bark[i], 1.47703, 1e-5) << i;
    EXPECT_EQ(tables->bin_bark_step[i], 0.0f) << i;
  }
  EXPECT_GT(tables->bin_bark_step[16], 0.0f);
}

TEST_F(SpectrumBinTables, WarpAndBarkAtTenKilohertz) {
  const struct {
    int bin;
    double khz;
  } warped[] = {{16, 0.155}, {20, 0.18625}, {21, 0.19609375}, {25, 0.24296875}, {26, 26 / 102.4}, {512, 5.0}};
  // For example bin 21 has the raw frequency 0.205078 kHz and is moved to 0.19 + 1.2 * 0.005078 =
  // 0.196094. Bins 16 and 20 test the piece below 0.2 kHz, 21 and 25 the piece above it, and 26 is
  // the first bin left unchanged.
  for (const auto& c : warped) EXPECT_NEAR(tables->bin_khz[c.bin], c.khz, 2e-8) << c.bin;
  EXPECT_EQ(tables->bin_khz[26], 0.25390625f);
  EXPECT_EQ(tables->bin_khz[512], 5.0f);
  EXPECT_NEAR(tables->bin_bark_step[16], 0.04884, 1e-5);
  EXPECT_NEAR(tables->bin_bark[512], 18.5389, 1e-4);
  EXPECT_NEAR(zuk::bark_of_khz(1.0f), 8.5105, 1e-4);
}

// From 0.25 kHz on the frequency is the raw one; every Bark value follows
// the formula and every step is the difference of the stored values.
TEST_F(SpectrumBinTables, EveryBinFollowsTheFormulas) {
  for (int i = 1; i <= 512; ++i) {
    // The quotient is formed in extended precision and rounded once, which is what lets the stored
    // frequencies be compared exactly.
    const float raw = static_cast<float>(ext(i) * 0.5L / (512 * ext(0.1)));
    if (i >= 26) {
      EXPECT_EQ(tables->bin_khz[i], raw) << i;
    }
    const double f = tables->bin_khz[i];
    const double bark = 13 * std::atan(0.76 * f) + 3.5 * std::atan((f / 7.5) * (f / 7.5));
    EXPECT_NEAR(tables->bin_bark[i], bark, bark * 1.2e-7) << i;
    EXPECT_EQ(tables->bin_bark_step[i], tables->bin_bark[i] - tables->bin_bark[i - 1]) << i;
    // The order is not strict, since the bins at the floor are equal.
    EXPECT_GE(tables->bin_khz[i], tables->bin_khz[i - 1]) << i;
  }
}

// The warp is flat at 0.15 up to 0.15 kHz, rises with slope 0.8 to 0.19 at 0.2, then with slope
// 1.2 to 0.25 at 0.25, and is the identity from there. The cases sit on the joints, where a wrong
// slope or offset would leave a jump.
TEST(SpectrumWarp, PiecesJoin) {
  const struct {
    float raw;
    double warped;
  } cases[] = {{0.0f, 0.15}, {0.1499f, 0.15}, {0.15f, 0.15}, {0.2f, 0.19}, {0.25f, 0.25}, {3.0f, 3.0}};
  for (const auto& c : cases) EXPECT_NEAR(zuk::warp_khz(c.raw), c.warped, 3e-8) << c.raw;
}

TEST(SpectrumBinTablesBuild, NegativeCountLeavesTablesAlone) {
  auto tables = std::make_unique<BinTables>();
  // The marker -1 cannot come from a build, as the warp returns at least 0.15, so a single written
  // frequency would be noticed.
  for (int i = 0; i < zuk::BIN_TABLE_SIZE; ++i) tables->bin_khz[i] = tables->bin_bark[i] = -1.0f;
  zuk::build_bin_tables(*tables, -1, 0.1);
  for (int i = 0; i < zuk::BIN_TABLE_SIZE; ++i) ASSERT_EQ(tables->bin_khz[i], -1.0f);
}

// ---------------------------------------------------------------------------
// Moments

class SpectrumMoments : public ::testing::Test {
 protected:
  // gtest makes a new fixture for each test, so a test may change the tables or the spectrum
  // freely. The power starts at 0, and a test that sets a few bins knows that nothing else has
  // weight.
  void SetUp() override {
    zuk::build_bin_tables(*tables, 512, 0.1);
    for (float& p : spectrum->power) p = 0;
  }
  // The moments are taken in two stages: the first sums over bins lo to hi, both included, and
  // gives the mean and the central moments; the second turns those into deviation, skewness and
  // kurtosis. The Bark variant also weights each bin by its width.
  MomentSet khz(int lo, int hi) const { return zuk::finish_moments(zuk::moments_khz(*spectrum, lo, hi, *tables)); }
  MomentSet bark(int lo, int hi) const { return zuk::finish_moments(zuk::moments_bark(*spectrum, lo, hi, *tables)); }
  void fill_random(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> uniform(0.0f, 1e6f);
    for (float& p : spectrum->power) p = uniform(rng);
  }

  std::unique_ptr<BinTables> tables = std::make_unique<BinTables>();
  std::unique_ptr<PowerSpectrum> spectrum = std::make_unique<PowerSpectrum>();
};

void expect_zero(const MomentSet& m, const char* what) {
  EXPECT_EQ(m.centroid, 0.0f) << what;
  EXPECT_EQ(m.sd, 0.0f) << what;
  EXPECT_EQ(m.skewness, 0.0f) << what;
  EXPECT_EQ(m.kurtosis, 0.0f) << what;
}

// Exact comparison on purpose: callers use it where every rounding should repeat. A NaN on either
// side fails, as it equals nothing.
void expect_same(const MomentSet& a, const MomentSet& b, const char* what) {
  EXPECT_EQ(a.centroid, b.centroid) << what;
  EXPECT_EQ(a.sd, b.sd) << what;
  EXPECT_EQ(a.skewness, b.skewness) << what;
  EXPECT_EQ(a.kurtosis, b.kurtosis) << what;
}

TEST_F(SpectrumMoments, EmptyRangeGivesZeros) {
  fill_random(1);
  // The spectrum is loaded with random power, so the zeros come from the reversed range and not
  // from a lack of weight.
  expect_zero(khz(300, 299), "khz");
  expect_zero(bark(300, 299), "bark");
  expect_zero(khz(511, 1), "khz");
}

TEST_F(SpectrumMoments, OneBin) {
  spectrum->power[100] = 42.0f;
  // A lone bin has the normalised weight 42 / 42 = 1, so the centroid is its axis value without
  // rounding. The spread is then 0, and skewness and kurtosis must come out as 0 instead of a
  // division by zero.
  const MomentSet k = khz(100, 100), b = bark(100, 100);
  EXPECT_EQ(k.centroid, tables->bin_khz[100]);
  EXPECT_EQ(b.centroid, tables->bin_bark[100]);
  for (const MomentSet& m : {k, b}) {
    EXPECT_EQ(m.sd, 0.0f);
    EXPECT_EQ(m.skewness, 0.0f);
    EXPECT_EQ(m.kurtosis, 0.0f);
  }
  // Zero-weight bins around it change nothing.
  expect_same(khz(90, 110), k, "khz, zeros around");
}

// Two equal weights at a and b: centroid (a+b)/2, sd |b-a|/2, skewness 0,
// kurtosis -2. Exact on hand-made axes, to rounding on the real ones.
TEST_F(SpectrumMoments, TwoEqualBins) {
  auto axes = std::make_unique<BinTables>(*tables);
  axes->bin_khz[10] = 1.0f;
  axes->bin_khz[11] = 3.0f;
  axes->bin_bark[10] = 2.0f;
  axes->bin_bark[11] = 6.0f;
  axes->bin_bark_step[10] = 0.5f;
  axes->bin_bark_step[11] = 2.0f;
  spectrum->power[10] = 8.0f;  // Bark weights 8 * 0.5 and 2 * 2: equal
  spectrum->power[11] = 2.0f;
  // The values 2 and 6 lie 2 either side of the mean, so m2 = 4 and m4 = 16, and the kurtosis is
  // 16 / (4 * 4) - 3 = -2.
  const MomentSet b = zuk::finish_moments(zuk::moments_bark(*spectrum, 10, 11, *axes));
  EXPECT_EQ(b.centroid, 4.0f);
  EXPECT_EQ(b.sd, 2.0f);
  EXPECT_EQ(b.skewness, 0.0f);
  EXPECT_EQ(b.kurtosis, -2.0f);
  // On the kHz axis the power alone is the weight, so the powers have to be made equal here, while
  // on the Bark axis the unequal widths had evened them out.
  spectrum->power[10] = spectrum->power[11] = 5.0f;
  const MomentSet k = zuk::finish_moments(zuk::moments_khz(*spectrum, 10, 11, *axes));
  EXPECT_EQ(k.centroid, 2.0f);
  EXPECT_EQ(k.sd, 1.0f);
  EXPECT_EQ(k.skewness, 0.0f);
  EXPECT_EQ(k.kurtosis, -2.0f);

  spectrum->power[10] = spectrum->power[11] = 0;
  spectrum->power[100] = spectrum->power[300] = 7.0f;
  const MomentSet r = khz(100, 300);
  const double a = tables->bin_khz[100], c = tables->bin_khz[300];
  EXPECT_NEAR(r.centroid, (a + c) / 2, 1e-6);
  EXPECT_NEAR(r.sd, (c - a) / 2, 1e-6);
  EXPECT_NEAR(r.skewness, 0.0, 1e-5);
  EXPECT_NEAR(r.kurtosis, -2.0, 1e-5);
}

TEST_F(SpectrumMoments, ScaleInvariance) {
  fill_random(2);
  const MomentSet k1 = khz(20, 400), b1 = bark(20, 400);
  for (float& p : spectrum->power) p *= 4;  // exact: every rounding repeats
  expect_same(khz(20, 400), k1, "khz times 4");
  expect_same(bark(20, 400), b1, "bark times 4");
  // Dividing by 4 restores the original power exactly, but multiplying by 3 rounds, so the last
  // bits may differ and only near equality is asked for.
  for (float& p : spectrum->power) p = static_cast<float>(p / 4 * 3.0);
  for (auto [m, m1] : {std::pair{khz(20, 400), k1}, std::pair{bark(20, 400), b1}}) {
    EXPECT_NEAR(m.centroid, m1.centroid, std::fabs(m1.centroid) * 1e-5);
    EXPECT_NEAR(m.sd, m1.sd, std::fabs(m1.sd) * 1e-5);
    EXPECT_NEAR(m.skewness, m1.skewness, 1e-4);
    EXPECT_NEAR(m.kurtosis, m1.kurtosis, 1e-4);
  }
}

// Negative weights count with their sign. At x = 1 weight +1, at x = 3
// weight -2: S = -1, normalised weights -1 and 2, centroid 5, m2 = -8.
TEST_F(SpectrumMoments, NegativeWeights) {
  auto axes = std::make_unique<BinTables>(*tables);
  axes->bin_khz[10] = 1.0f;
  axes->bin_khz[11] = 3.0f;
  spectrum->power[10] = 1.0f;
  spectrum->power[11] = -2.0f;
  // The centroid is -1 * 1 + 2 * 3 = 5, outside the two bins, and m2 is -1 * 16 + 2 * 4 = -8. No
  // root exists for that, so the finished set keeps the centroid and has zeros for the rest.
  const RawMoments raw = zuk::moments_khz(*spectrum, 10, 11, *axes);
  EXPECT_EQ(raw.m1, 5.0f);
  EXPECT_EQ(raw.m2, -8.0f);
  const MomentSet m = zuk::finish_moments(raw);
  EXPECT_EQ(m.centroid, 5.0f);
  EXPECT_EQ(m.sd, 0.0f);
  EXPECT_EQ(m.skewness, 0.0f);
  EXPECT_EQ(m.kurtosis, 0.0f);
}

TEST_F(SpectrumMoments, WeightsSummingToZeroGiveZeros) {
  expect_zero(khz(1, 511), "all zero, khz");
  expect_zero(bark(1, 511), "all zero, bark");
  // The weights cancel exactly, so the sum is 0 although the bins are not. Normalising would
  // divide by it, and zeros are returned instead.
  spectrum->power[50] = 3.0f;
  spectrum->power[60] = -3.0f;
  expect_zero(khz(1, 511), "cancelling, khz");
  // Below 0.15 kHz raw the Bark widths are 0: no Bark weight at all.
  fill_random(4);
  expect_zero(bark(1, 15), "bark below 0.15 kHz");
  // The kHz axis puts them all at 0.15 kHz: no spread beyond rounding.
  const MomentSet k = khz(1, 15);
  EXPECT_NEAR(k.centroid, 0.15, 1e-7);
  EXPECT_LT(k.sd, 1e-6);
}

TEST_F(SpectrumMoments, BarkIgnoresBinsBelowTheWarpFloor) {
  fill_random(5);
  const MomentSet b = bark(1, 300), k = khz(1, 300);
  // Their Bark width is 0, so even a power of 1e9 adds nothing to the sums, and the result must
  // match to the last bit.
  for (int i = 1; i <= 15; ++i) spectrum->power[i] = 1e9f;
  expect_same(bark(1, 300), b, "bark with loud low bins");
  EXPECT_LT(khz(1, 300).centroid, k.centroid);  // the kHz axis counts them at 0.15 kHz
}

// In the first case sd = 2, skewness = 8 / 2^3 = 1 and kurtosis = 48 / 4^2 - 3 = 0. The last two
// cases have a second moment that is zero or slightly negative: the centroid passes through and
// the other three become 0.
TEST(SpectrumFinishMoments, FromCentralMoments) {
  const struct {
    RawMoments raw;
    MomentSet set;
  } cases[] = {
      {{1.5f, 4.0f, 8.0f, 48.0f}, {1.5f, 2.0f, 1.0f, 0.0f}},
      {{1.5f, 4.0f, -8.0f, 16.0f}, {1.5f, 2.0f, -1.0f, -2.0f}},
      {{2.5f, 0.0f, 1.0f, 1.0f}, {2.5f, 0.0f, 0.0f, 0.0f}},
      {{2.5f, -1e-30f, 1.0f, 1.0f}, {2.5f, 0.0f, 0.0f, 0.0f}},
  };
  for (const auto& c : cases) expect_same(zuk::finish_moments(c.raw), c.set, "finish");
}

TEST_F(SpectrumMoments, OverflowIsRuntimeError205) {
  // Each power fits a single, whose limit is about 3.4e38, but their sum of 6e38 does not.
  spectrum->power[100] = spectrum->power[101] = 3e38f;
  try {
    zuk::moments_khz(*spectrum, 100, 101, *tables);
    ADD_FAILURE() << "no error for a weight sum beyond the singles";
  } catch (const zuk::RuntimeError& e) {
    EXPECT_EQ(e.code, 205);
    EXPECT_EQ(e.place.segment, zuk::site::MOMENTS.segment);
    EXPECT_EQ(e.place.offset, zuk::site::MOMENTS.offset);
  }
  try {
    // The second moment is tiny but positive, so it is not treated as zero spread. Its square is
    // 1e-60, and 1 / 1e-60 lies far beyond the singles. The error must name the finishing stage as
    // its place, not the summing one.
    zuk::finish_moments(RawMoments{1.0f, 1e-30f, 0.0f, 1.0f});
    ADD_FAILURE() << "no error for a kurtosis beyond the singles";
  } catch (const zuk::RuntimeError& e) {
    EXPECT_EQ(e.code, 205);
    EXPECT_EQ(e.place.segment, zuk::site::FINISH_MOMENTS.segment);
    EXPECT_EQ(e.place.offset, zuk::site::FINISH_MOMENTS.offset);
  }
}

// The same definitions without intermediate rounding.
MomentSet reference_moments(const float* x, const float* v_power, const float* v_step, int lo, int hi) {
  // Three passes in a fixed order: the weight sum, the mean that needs it, then the central
  // moments that need the mean. A null v_step gives the kHz weighting. Nothing here handles a zero
  // sum or a zero spread, so the range must contain varied, positive weight.
  Extended s = 0;
  for (int i = lo; i <= hi; ++i) s += ext(v_power[i]) * (v_step ? v_step[i] : 1.0f);
  Extended m1 = 0;
  for (int i = lo; i <= hi; ++i) m1 += ext(x[i]) * ext(v_power[i]) * (v_step ? v_step[i] : 1.0f) / s;
  Extended m2 = 0, m3 = 0, m4 = 0;
  for (int i = lo; i <= hi; ++i) {
    const Extended w = ext(v_power[i]) * (v_step ? v_step[i] : 1.0f) / s, d = x[i] - m1;
    m2 += d * d * w;
    m3 += d * d * d * w;
    m4 += d * d * d * d * w;
  }
  const Extended sd = std::sqrt(m2);
  return {static_cast<float>(m1), static_cast<float>(sd), static_cast<float>(m3 / (sd * sd * sd)),
          static_cast<float>(m4 / (m2 * m2) - 3)};
}

TEST_F(SpectrumMoments, AgreeWithExtendedReference) {
  // The range from 5 to 60 crosses the warp floor, so its first bins count on the kHz axis and
  // have no weight on the Bark axis.
  const struct {
    int lo, hi;
  } ranges[] = {{1, 511}, {20, 100}, {5, 60}, {300, 511}};
  for (unsigned seed = 10; seed < 14; ++seed) {
    fill_random(seed);
    for (const auto& r : ranges) {
      const MomentSet k = khz(r.lo, r.hi), b = bark(r.lo, r.hi);
      const MomentSet rk = reference_moments(tables->bin_khz, spectrum->power, nullptr, r.lo, r.hi);
      const MomentSet rb = reference_moments(tables->bin_bark, spectrum->power, tables->bin_bark_step, r.lo, r.hi);
      for (auto [m, ref] : {std::pair{k, rk}, std::pair{b, rb}}) {
        EXPECT_NEAR(m.centroid, ref.centroid, std::fabs(ref.centroid) * 1e-5) << r.lo << ".." << r.hi;
        EXPECT_NEAR(m.sd, ref.sd, std::fabs(ref.sd) * 1e-4) << r.lo << ".." << r.hi;
        // Skewness and kurtosis can lie near 0, where a purely relative tolerance would shrink to
        // nothing; adding 1 keeps an absolute margin of 1e-4.
        EXPECT_NEAR(m.skewness, ref.skewness, 1e-4 * (1 + std::fabs(ref.skewness))) << r.lo << ".." << r.hi;
        EXPECT_NEAR(m.kurtosis, ref.kurtosis, 1e-4 * (1 + std::fabs(ref.kurtosis))) << r.lo << ".." << r.hi;
      }
    }
  }
}

}  // namespace
