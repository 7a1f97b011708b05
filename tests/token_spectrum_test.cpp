#include "measure/segments/token_spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zuk::zuk_run {
namespace {

// Spectra are averaged in power, then written in dB, over the moments' bins.
TEST(TokenSpectrum, AveragesInPowerThenTakesDecibels) {
  TokenSpectrum spectrum(BinRange{1, 3});
  EXPECT_TRUE(spectrum.db().empty());
  const std::vector<float> a = {99, 1, 10, 0, 99}, b = {99, 3, 1000, 0, 99};
  spectrum.add(a.data());
  spectrum.add(b.data());
  EXPECT_EQ(spectrum.count(), 2);
  const std::vector<float> db = spectrum.db();
  ASSERT_EQ(db.size(), 3u);
  EXPECT_FLOAT_EQ(db[0], 10 * std::log10(2.0f));
  EXPECT_FLOAT_EQ(db[1], 10 * std::log10(505.0f));
  EXPECT_TRUE(std::isnan(db[2]));  // no power: no level
}

}  // namespace
}  // namespace zuk::zuk_run
