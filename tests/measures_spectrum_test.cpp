// The measures beyond the moments on spectra whose values are known by
// hand: a tone at a bin centre, two tones, a spectrum of a known slope,
// flat bands, band edges on bins and halves between them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "measure/spectral_measures.h"

namespace zuk::measure {
namespace {

// 16 kHz and 1024 points: bins 15.625 Hz apart, so 0.55, 3 and 7 kHz lie
// on bins 35.2, 192 and 448: low 35..191, mid 192..447, high 448..511.
constexpr double SAMPLE_MS = 0.0625;
constexpr int FFT = 1024;
constexpr int BINS = FFT / 2 + 1;

MeasureSelection all_measures() {
  MeasureSelection s;
  s.bands = s.peak = s.slope = true;
  return s;
}

ResolvedMeasures resolved(const MeasureSelection& s = all_measures(), BinRange bins = {1, 511}) {
  return resolve_measures(s, SAMPLE_MS, FFT, bins);
}

// Every column's value, by name.
struct Values {
  std::vector<MeasureColumn> columns;
  std::vector<float> values;
  float operator[](const std::string& name) const {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (columns[c].name == name) return values[c];
    }
    ADD_FAILURE() << "no column " << name;
    return 0;
  }
};

Values measured(const std::vector<float>& power, const ResolvedMeasures& m = resolved()) {
  Values v{measure_columns(m.selection), {}};
  v.values.assign(v.columns.size(), -1);
  measure_spectrum(m, power.data(), v.values.data());
  return v;
}

// In extended, then to double for the comparisons.
double db(long double power) { return static_cast<double>(10 * log10l(power)); }

TEST(MeasuresSpectrum, BandEdgesLieOnTheirNearestBinsAndBelongToTheBandAbove) {
  const ResolvedMeasures m = resolved();
  EXPECT_EQ(m.low.first, 35);
  EXPECT_EQ(m.low.last, 191);
  EXPECT_EQ(m.mid.first, 192);
  EXPECT_EQ(m.mid.last, 447);
  EXPECT_EQ(m.high.first, 448);
  EXPECT_EQ(m.high.last, 511);
  EXPECT_EQ(m.slope.first, 192);  // the mid band by default
  EXPECT_EQ(m.slope.last, 447);
}

TEST(MeasuresSpectrum, AnEdgeHalfwayBetweenBinsGoesToTheEvenOne) {
  struct Case {
    double khz;
    int bin;
  };
  // 192.5 and 193.5 bins.
  for (const Case c : {Case{3.0078125, 192}, Case{3.0234375, 194}}) {
    MeasureSelection s = all_measures();
    s.band_edges_khz = {0.55, c.khz, 7};
    EXPECT_EQ(resolved(s).mid.first, c.bin) << c.khz;
    EXPECT_EQ(resolved(s).low.last, c.bin - 1) << c.khz;
  }
}

TEST(MeasuresSpectrum, BandsAreCutToTheMomentsBins) {
  const ResolvedMeasures m = resolved(all_measures(), BinRange{100, 300});
  EXPECT_EQ(m.low.first, 100);
  EXPECT_EQ(m.mid.last, 300);
  EXPECT_TRUE(m.high.empty());
  MeasureSelection s = all_measures();
  s.slope_band_khz = std::pair(1.0, 2.0);
  EXPECT_EQ(resolved(s).slope.first, 64);
  EXPECT_EQ(resolved(s).slope.last, 127);
}

TEST(MeasuresSpectrum, FlatBandsSumTheirBins) {
  const std::vector<float> power(BINS, 2.0f);
  const Values v = measured(power);
  EXPECT_NEAR(v["band_low_db"], db(2.0L * 157), 1e-4);
  EXPECT_NEAR(v["band_mid_db"], db(2.0L * 256), 1e-4);
  EXPECT_NEAR(v["band_high_db"], db(2.0L * 64), 1e-4);
  EXPECT_NEAR(v["balance_mid_low_db"], db(256.0L / 157), 1e-5);
  EXPECT_NEAR(v["balance_mid_high_db"], db(4.0L), 1e-5);
  EXPECT_NEAR(v["slope_db_per_khz"], 0, 1e-6);
  EXPECT_NEAR(v["slope_intercept_db"], db(2.0L), 1e-5);
  EXPECT_FLOAT_EQ(v["trough_depth_db"], 0);
  EXPECT_FLOAT_EQ(v["peak_khz"], 3.0f);  // of equal powers the lowest bin
}

TEST(MeasuresSpectrum, ATonesPeakAtItsBinCentre) {
  std::vector<float> power(BINS, 1e-3f);
  power[256] = 1e6f;  // 4 kHz
  power[40] = 1e-5f;  // the low band's lowest
  const Values v = measured(power);
  EXPECT_FLOAT_EQ(v["peak_khz"], 4.0f);
  EXPECT_NEAR(v["peak_db"], 60, 1e-5);
  EXPECT_NEAR(v["peak_erb"], static_cast<double>(21.4L * log10l(1 + 4.37L * 4)), 1e-5);
  EXPECT_NEAR(v["trough_depth_db"], 60 - db(1e-5L), 1e-4);
  EXPECT_NEAR(v["band_mid_db"], db(1e6L + 254 * static_cast<long double>(1e-3f)), 1e-4);
}

TEST(MeasuresSpectrum, OfTwoTonesTheLargerPeaksAndOfEqualOnesTheLower) {
  struct Case {
    float first, second;
    float khz;
  };
  for (const Case c : {Case{10, 20, 6.0f}, Case{20, 10, 3.5f}, Case{20, 20, 3.5f}}) {
    std::vector<float> power(BINS, 1);
    power[224] = c.first;   // 3.5 kHz
    power[384] = c.second;  // 6 kHz
    EXPECT_FLOAT_EQ(measured(power)["peak_khz"], c.khz) << c.first << " " << c.second;
  }
}

TEST(MeasuresSpectrum, ALevelFallingLinearlyWithFrequencyHasThatSlope) {
  // 80 dB at 0 kHz, -2.5 dB per kHz.
  std::vector<float> power(BINS);
  for (int k = 0; k < BINS; ++k) {
    const long double khz = k / (FFT * static_cast<long double>(SAMPLE_MS));
    power[k] = static_cast<float>(powl(10, (80 - 2.5L * khz) / 10));
  }
  const Values v = measured(power);
  EXPECT_NEAR(v["slope_db_per_khz"], -2.5, 1e-5);
  EXPECT_NEAR(v["slope_intercept_db"], 80, 1e-4);
  // The lowest level of the low band is at its top bin.
  EXPECT_NEAR(v["trough_depth_db"], (80 - 2.5 * 3) - (80 - 2.5 * 191 * 0.015625), 1e-4);
}

TEST(MeasuresSpectrum, BinsWithoutPowerHaveNoLevel) {
  std::vector<float> power(BINS, 0);
  const Values none = measured(power);
  for (const float x : none.values) EXPECT_TRUE(std::isnan(x));
  // Two bins with power give the slope; the others are left out of it.
  power[200] = 100;
  power[300] = 1e4f;
  const Values two = measured(power);
  EXPECT_NEAR(two["slope_db_per_khz"], 20 / ((300 - 200) * 0.015625), 1e-4);
  EXPECT_NEAR(two["band_mid_db"], db(10100), 1e-4);
  EXPECT_TRUE(std::isnan(two["band_low_db"]));
  EXPECT_TRUE(std::isnan(two["trough_depth_db"]));
  EXPECT_NEAR(two["peak_db"], 40, 1e-5);
}

TEST(MeasuresSpectrum, ColumnsFollowTheSelectionInAFixedOrder) {
  MeasureSelection s;
  EXPECT_TRUE(measure_columns(s).empty());
  s.slope = true;
  s.bands = true;
  std::vector<std::string> names;
  for (const MeasureColumn& c : measure_columns(s)) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"band_low_db", "band_mid_db", "band_high_db", "balance_mid_low_db",
                                             "balance_mid_high_db", "slope_db_per_khz", "slope_intercept_db"}));
}

TEST(MeasuresSpectrum, CellsAreTheNumberWritersAndEmptyWithoutAValue) {
  EXPECT_EQ(measure_cell(60.0f, 2), "60.00");
  EXPECT_EQ(measure_cell(-0.3425f, 3), "-0.343");
  EXPECT_EQ(measure_cell(std::numeric_limits<float>::quiet_NaN(), 2), "");
  EXPECT_EQ(measure_cell(std::numeric_limits<float>::infinity(), 2), "");
}

}  // namespace
}  // namespace zuk::measure
