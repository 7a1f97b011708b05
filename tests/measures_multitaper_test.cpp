// --spectrum multitaper:K for points and averages: the spectrum against a
// direct transform computed here in extended precision (sine tapers, the
// first difference, the Hamming table's energy as docs/reference defines
// them), its variance on white noise against the Hamming window's, and
// through zuk-run, a point's moments and peak against the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "measure/in_process_run.h"
#include "measure/segments/multitaper.h"
#include "measure/settled.h"
#include "runs/analysis_sink.h"
#include "signal/sample_source.h"
#include "tests/support/zuk_run_csv.h"
#include "tests/support/zuk_run_support.h"

namespace {

using namespace zuk::zuk_run_support;

// At this rate and transform size a bin is 15.625 Hz wide, so 64 bins make one kHz. The bin
// numbers 192 to 447 and the divisions by 64 further down rest on these two values and must change
// with them.
constexpr int RATE = 16000;
constexpr int FFT = 1024;

// A 5 kHz sine of amplitude 6000 plus uniform noise within 2000 either way, so the sum stays near
// 8000 and fits 16 bits. The sine falls exactly on bin 320 (5 times 64), inside the mid band
// searched for the peak. The seed must not be 0, since xorshift would then give 0 for ever.
std::vector<std::int16_t> hiss(std::size_t count, std::uint32_t seed) {
  std::vector<std::int16_t> s(count);
  for (std::size_t n = 0; n < count; ++n) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    const double t = static_cast<double>(n) / RATE;
    s[n] = static_cast<std::int16_t>(std::lround(6000 * std::sin(2 * std::numbers::pi * 5000 * t) +
                                                 4000 * (static_cast<double>(seed) / 4294967296.0 - 0.5)));
  }
  return s;
}

// The mean over `k` sine tapers of the power of the first-differenced
// window (n samples after excerpt[0]), amplitude factor sqrt(2), by a
// plain DFT in long double.
std::vector<long double> direct_multitaper(const std::int16_t* excerpt, int n, int k) {
  // The energy of the Hamming coefficients, taken at half-sample positions and divided by 0.54 n.
  // The tapers are scaled to this same energy, which keeps their power on the Hamming window's
  // scale.
  long double energy = 0;
  for (int i = 0; i < n; ++i) {
    const long double w = (0.54L - 0.46L * cosl(2 * std::numbers::pi_v<long double> * (i + 0.5L) / n)) / (0.54L * n);
    energy += w * w;
  }
  std::vector<long double> power(FFT / 2 + 1, 0);
  for (int j = 1; j <= k; ++j) {
    std::vector<long double> y(static_cast<std::size_t>(n));
    for (int t = 0; t < n; ++t) {
      // The squared sine summed over t is (n + 1) / 2 for each j used here, so this factor gives
      // every taper exactly the energy computed above.
      const long double taper = sqrtl(2 * energy / (n + 1)) * sinl(std::numbers::pi_v<long double> * j * (t + 1) / (n + 1));
      // The difference reaches excerpt[n], so the caller must supply n + 1 samples, beginning with
      // the one before the window.
      y[static_cast<std::size_t>(t)] = taper * (excerpt[t + 1] - excerpt[t]) * sqrtl(2);
    }
    for (int b = 0; b <= FFT / 2; ++b) {
      long double re = 0, im = 0;
      for (int t = 0; t < n; ++t) {
        // The angle divides by FFT, not by n: the 320 windowed values are transformed as if zeros
        // followed them up to 1024. Bin 512 is the Nyquist frequency, which makes 513 bins.
        const long double a = 2 * std::numbers::pi_v<long double> * b * t / FFT;
        re += y[static_cast<std::size_t>(t)] * cosl(a);
        im -= y[static_cast<std::size_t>(t)] * sinl(a);
      }
      power[static_cast<std::size_t>(b)] += (re * re + im * im) / k;
    }
  }
  return power;
}

TEST(MeasuresMultitaper, TheSpectrumIsTheMeanOfTheTapersPowers) {
  zuk::measure::AnalysisRequest rq;
  rq.rate_hz = RATE;
  rq.sample_ms = 0.0625;
  const zuk::measure::RecordingSettings s = zuk::measure::settle(rq);
  const int n = s.window_samples;
  // 320 samples are 20 ms at 16 kHz. The request sets no window length here, so this also pins the
  // default.
  ASSERT_EQ(n, 320);
  const std::vector<std::int16_t> excerpt = hiss(static_cast<std::size_t>(n) + 1, 7);
  // One taper checks the taper and its scale alone; three check the averaging as well.
  for (const int k : {1, 3}) {
    zuk::zuk_run::Multitaper taper(s, k);
    std::vector<long double> power;
    taper.spectrum(excerpt.data(), power);
    const std::vector<long double> want = direct_multitaper(excerpt.data(), n, k);
    ASSERT_EQ(power.size(), want.size());
    // The tolerance is relative to the strongest bin, 50 dB below it, because rounding error in a
    // weak bin follows the size of the whole spectrum and not that of the bin.
    const long double top = *std::max_element(want.begin(), want.end());
    for (std::size_t b = 0; b < want.size(); ++b) {
      EXPECT_NEAR(static_cast<double>(power[b]), static_cast<double>(want[b]), static_cast<double>(1e-5L * top))
          << "bin " << b << ", " << k << " tapers";
    }
  }
}

// Gaussian white noise (Box-Muller over xorshift), standard deviation 3000.
std::vector<std::int16_t> white_noise(std::size_t count, std::uint32_t seed) {
  // Adding 1 and dividing by 2^32 + 1 keeps the result strictly between 0 and 1, so the logarithm
  // below stays finite. Each call advances the seed.
  const auto uniform = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return (static_cast<double>(seed) + 1) / 4294967297.0;
  };
  std::vector<std::int16_t> s(count);
  for (std::int16_t& v : s) {
    const double g = std::sqrt(-2 * std::log(uniform())) * std::cos(2 * std::numbers::pi * uniform());
    v = static_cast<std::int16_t>(std::lround(std::clamp(3000 * g, -32768.0, 32767.0)));
  }
  return s;
}

// Each loud frame's power spectrum under zuk's Hamming window, with the
// frame's first sample.
class SpectrumSink final : public zuk::AnalysisSink {
 public:
  // Frames without a spectrum are left out of both lists, so firsts[i] always belongs to
  // spectra[i]. The bins are copied and do not depend on the frame's pointer after the call.
  void frame(const zuk::AnalysisFrame& f) override {
    if (f.power == nullptr) return;
    firsts.push_back(f.first_sample);
    spectra.emplace_back(f.power, f.power + f.power_bins);
  }
  std::vector<std::int64_t> firsts;
  std::vector<std::vector<long double>> spectra;
};

// The variance of each bin's power across the spectra over the square of
// its mean (1 for an estimate with two degrees of freedom), averaged over
// the bins clear of 0 and the Nyquist frequency.
double relative_variance(const std::vector<std::vector<long double>>& spectra) {
  // Needs at least two spectra, all with the same number of bins: the variance divides by their
  // count less one.
  const std::size_t bins = spectra.front().size();
  long double sum = 0;
  std::size_t counted = 0;
  // With 513 bins this takes 16 to 496, with 1025 bins 32 to 992. At 0 and Nyquist the transform
  // is real and has one degree of freedom, which would raise the average.
  for (std::size_t b = bins / 32; b < bins - bins / 32; ++b) {
    long double mean = 0, squares = 0;
    for (const auto& p : spectra) mean += p[b];
    mean /= static_cast<long double>(spectra.size());
    for (const auto& p : spectra) squares += (p[b] - mean) * (p[b] - mean);
    // Dividing by the squared mean cancels the level, so estimates of different scale can be
    // compared.
    sum += squares / static_cast<long double>(spectra.size() - 1) / (mean * mean);
    ++counted;
  }
  return static_cast<double>(sum / static_cast<long double>(counted));
}

TEST(MeasuresMultitaper, OnWhiteNoiseKTapersHaveAboutOneKthOfTheHammingWindowsVariance) {
  struct Case {
    int rate;
    double window_ms;
    int fft;
  };
  for (const Case& c : {Case{16000, 20, 1024}, Case{44100, 40, 2048}}) {
    zuk::measure::AnalysisRequest rq;
    rq.rate_hz = c.rate;
    rq.sample_ms = 1000.0 / c.rate;
    rq.window_ms = c.window_ms;
    rq.step_ms = c.window_ms;  // frames end to end: independent estimates
    rq.fft_size = c.fft;
    rq.preemphasis = 0;  // the noise stays white
    rq.measures.peak = true;  // the run hands over each frame's spectrum
    const zuk::measure::RecordingSettings s = zuk::measure::settle(rq);
    ASSERT_EQ(s.fft_size, c.fft);
    // 600 windows' worth of noise, 192,000 samples in the first case; the scatter of the variance
    // estimate shrinks as the number of windows grows.
    const std::vector<std::int16_t> samples = white_noise(static_cast<std::size_t>(s.window_samples) * 600, 11);
    // The span only refers to the samples, so they must outlive the run.
    zuk::MemorySampleSource source(
        std::span(reinterpret_cast<const std::uint8_t*>(samples.data()), 2 * samples.size()));
    SpectrumSink hamming;
    zuk::measure::analyse(s, "", source, hamming);
    std::vector<std::int64_t> firsts;
    std::vector<std::vector<long double>> hamming_spectra;
    for (std::size_t i = 0; i < hamming.firsts.size(); ++i) {
      const std::int64_t f = hamming.firsts[i];
      // The multitaper call below reads indices f - 1 to f - 1 + n, so f must be at least 1 and f
      // + n at most the sample count. Dropping the same frames from the Hamming spectra makes both
      // variances come from the same windows.
      if (f < 1 || f + s.window_samples > static_cast<std::int64_t>(samples.size())) continue;  // wholly inside
      firsts.push_back(f);
      hamming_spectra.push_back(hamming.spectra[i]);
    }
    ASSERT_GT(firsts.size(), 500u);
    const double single = relative_variance(hamming_spectra);
    EXPECT_NEAR(single, 1, 0.1) << "the Hamming window's estimate has two degrees of freedom";
    for (const int k : {4, 8}) {
      SCOPED_TRACE(std::to_string(c.fft) + " points, " + std::to_string(k) + " tapers");
      zuk::zuk_run::Multitaper taper(s, k);
      std::vector<std::vector<long double>> spectra;
      for (const std::int64_t f : firsts) {
        taper.spectrum(samples.data() + f - 1, spectra.emplace_back());
      }
      const double ratio = relative_variance(spectra) / single;
      // For 4 tapers the ratio must lie between 0.225 and 0.275, for 8 between 0.1125 and 0.1375.
      EXPECT_NEAR(ratio * k, 1, 0.1) << "variance ratio " << ratio;
    }
  }
}

// Finds a value by its column name in row 0. A missing column fails the test and gives an empty
// text; the row index is not checked, so the row must exist.
std::string cell(const std::vector<std::vector<std::string>>& rows, std::size_t row, const std::string& name) {
  const auto at = std::find(rows[0].begin(), rows[0].end(), name);
  EXPECT_NE(at, rows[0].end()) << name;
  return at == rows[0].end() ? "" : rows[row][static_cast<std::size_t>(at - rows[0].begin())];
}

class MeasuresMultitaperRun : public ZukRunTest {};

TEST_F(MeasuresMultitaperRun, APointsMomentsAndPeakAreItsMultitaperSpectrums) {
  const std::vector<std::int16_t> samples = hiss(RATE / 2, 3);
  write_wav(path("hiss.wav"), RATE, false, {samples});
  // Measures the same range each time and returns the rows of the table and of the summary. The
  // status is checked with EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  const auto run = [&](const std::string& spectrum, const std::string& measure, const std::string& name) {
    const RunResult r = run_zuk_run({"--range", "0.1:0.4", "--measure", measure,
                                     measure == "points" ? "--at" : "--windows", measure == "points" ? "0.5" : "1",
                                     "--spectrum", spectrum, "--measures", "peak", "--csv", "-o",
                                     path(name + ".csv").string(), "--summary", path(name + "-summary.csv").string(),
                                     path("hiss.wav").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return std::pair(csv_rows(read_file(path(name + ".csv"))), csv_rows(read_file(path(name + "-summary.csv"))));
  };
  const auto [tapered, tapered_summary] = run("multitaper:3", "points", "tapered");
  const auto [plain, plain_summary] = run("hamming", "points", "plain");
  ASSERT_EQ(tapered.size(), 2u);
  EXPECT_EQ(cell(tapered, 1, "level_db"), cell(plain, 1, "level_db"));  // the frame's level, whatever the spectrum
  // Guards against a run that accepts the option but still measures the Hamming spectrum.
  EXPECT_NE(cell(tapered, 1, "khz_sd"), cell(plain, 1, "khz_sd"));

  // The window's excerpt: the sample before its first (counted from 1) and its 320.
  const std::size_t first = std::stoul(cell(tapered, 1, "first_sample"));
  // first_sample counts from 1, so the window begins at index first - 1 and the sample before it
  // is at first - 2.
  const std::vector<long double> power = direct_multitaper(samples.data() + first - 2, 320, 3);
  long double weight = 0, moment = 0;
  std::size_t peak = 192;  // the mid band, 3 to 7 kHz: bins 192..447
  // Bins 0 and 512 take no part in the moments; b / 64 is the bin's frequency in kHz.
  for (std::size_t b = 1; b <= 511; ++b) {
    weight += power[b];
    moment += power[b] * b / 64.0L;
  }
  for (std::size_t b = 192; b <= 447; ++b) {
    if (power[b] > power[peak]) peak = b;
  }
  // Allows half a unit in the third decimal for rounding, plus a little for the computation; the
  // peak level below is allowed the same in its second decimal.
  EXPECT_NEAR(std::stod(cell(tapered, 1, "khz_centroid")), static_cast<double>(moment / weight), 0.5e-3 + 1e-5);
  EXPECT_NEAR(std::stod(cell(tapered, 1, "peak_khz")), static_cast<double>(peak) / 64, 1e-9);
  EXPECT_NEAR(std::stod(cell(tapered, 1, "peak_db")), static_cast<double>(10 * log10l(power[peak])), 0.005 + 1e-4);
  EXPECT_EQ(cell(tapered_summary, 1, "khz_centroid_50"), cell(tapered, 1, "khz_centroid"));

  // One window averaged: the average is that window's multitaper spectrum.
  const auto [window, average] = run("multitaper:3", "average", "average");
  ASSERT_EQ(window.size(), 2u);
  for (const std::string name : {"khz_centroid", "khz_sd", "bark_kurtosis", "peak_khz", "peak_db", "trough_depth_db"}) {
    // The cells are compared as text, so they must agree to the last printed digit.
    EXPECT_EQ(cell(average, 1, name), cell(window, 1, name)) << name;
  }
  EXPECT_NE(read_file(path("average.settings.json")).find("\"tapers\": 3"), std::string::npos);
}

// The four cases are multitaper without a segment measure, with a range but neither points nor
// averages, with zero tapers, and an unknown spectrum name. Each must end with status 2 and a
// message that names the option.
TEST_F(MeasuresMultitaperRun, OnlyPointsAndAveragesTakeIt) {
  write_wav(path("hiss.wav"), RATE, false, {hiss(RATE / 4, 3)});
  const std::vector<std::vector<std::string>> cases = {
      {"--spectrum", "multitaper", "--csv"},
      {"--spectrum", "multitaper", "--range", "0:0.2", "--summary", "-"},
      {"--spectrum", "multitaper:0", "--range", "0:0.2", "--measure", "points", "--summary", "-"},
      {"--spectrum", "welch", "--range", "0:0.2", "--measure", "points", "--summary", "-"},
  };
  for (std::vector<std::string> args : cases) {
    args.push_back(path("hiss.wav").string());
    const RunResult r = run_zuk_run(args);
    EXPECT_EQ(r.status, 2) << args[1] << " " << args[2];
    EXPECT_NE(r.err.find("--spectrum"), std::string::npos) << r.err;
  }
}

}  // namespace
