// Writing and parsing reals: the fixed cases of the text rules, and
// property tests against an oracle built from the C library's exactly
// rounded decimal expansion.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "core/number_text.h"

namespace {

using zuk::Extended;
using zuk::format_real;
using zuk::parse_real;

struct WriteCase {
  Extended value;
  int width;
  int decimals;
  std::string text;
};

// Runs of digits are built here so the cases below stay readable.
std::string zeros(int count) { return std::string(static_cast<std::size_t>(count), '0'); }

TEST(NumberTextWrite, FixedCases) {
  const WriteCase cases[] = {
      // Rounding to d decimals, a first dropped digit of 5 or more rounds up.
      {12.5L, 0, 0, "13"},
      {12.5L, 0, 1, "12.5"},
      {0.5L, 0, 0, "1"},
      {1.5L, 0, 0, "2"},
      {2.5L, 0, 0, "3"},
      {-2.5L, 0, 0, "-3"},
      {-0.5L, 0, 0, "-1"},
      {0.4L, 0, 0, "0"},
      {0.49999L, 0, 0, "0"},
      {3.14159L, 0, 2, "3.14"},
      {0.05L, 0, 1, "0.1"},
      {0.04999L, 0, 1, "0.0"},
      // The rounding is on the 18-digit string, not on the binary value:
      // each of these lies just below the decimal half in binary.
      {1.005L, 0, 2, "1.01"},
      {2.675L, 0, 2, "2.68"},
      {0.0005L, 0, 3, "0.001"},
      // A double that lies below the half already in its first 18 digits.
      {static_cast<Extended>(0.045), 0, 2, "0.04"},
      // Carries out of the first digit add a digit.
      {9.9996L, 0, 3, "10.000"},
      {-9.9996L, 0, 3, "-10.000"},
      {99.95L, 0, 1, "100.0"},
      {0.9995L, 0, 3, "1.000"},
      {999.5L, 0, 0, "1000"},
      // Negative values keep their sign when the digits round to zero.
      {-0.0001L, 0, 3, "-0.000"},
      {-0.0004999L, 0, 3, "-0.000"},
      {-0.0005L, 0, 3, "-0.001"},
      {-0.4L, 0, 0, "-0"},
      {-1e-30L, 0, 3, "-0.000"},
      {1e-30L, 0, 3, "0.000"},
      // Zero.
      {0.0L, 0, 2, "0.00"},
      {0.0L, 0, 0, "0"},
      // 18 decimals at most; digits beyond the 18th significant one are 0.
      {100.0L / 3, 0, 18, "33.333333333333333300"},
      {100.0L / 3, 0, 20, "33.333333333333333300"},
      {2.5L, 0, 20, "2.5" + zeros(17)},
      {1.0L / 3, 0, 18, "0.333333333333333333"},
      {2.0L / 3, 0, 18, "0.666666666666666667"},
      {2.0L / 3, 0, 17, "0.66666666666666667"},
      {123456789.123456789123L, 0, 18, "123456789.123456789000000000"},
      {1e-18L, 0, 18, "0.000000000000000001"},
      {5e-19L, 0, 18, "0.000000000000000001"},
      {4e-19L, 0, 18, "0.000000000000000000"},
      // Width: padded on the left, never cut.
      {5.0L, 3, 0, "  5"},
      {12345.0L, 3, 0, "12345"},
      {-1.5L, 8, 2, "   -1.50"},
      {0.0L, 5, 0, "    0"},
      {7.0L, 1, 0, "7"},
      // Large values below 10^36 stay in fixed form, with all their digits.
      {123456789012345678e18L, 0, 0, "123456789012345678" + zeros(18)},
      {std::nextafter(1e36L, 0.0L), 0, 2, "1" + zeros(36) + ".00"},
      {-std::nextafter(1e36L, 0.0L), 0, 18, "-1" + zeros(36) + "." + zeros(18)},
      // The single nearest 10^36 lies below it, the double above it.
      {static_cast<Extended>(1e36f), 0, 0, "999999961690316245" + zeros(18)},
      {static_cast<Extended>(1e36), 0, 0, " 1.00000000000000004E+0036"},
      // The extended value nearest 10^36 lies just below it: fixed form,
      // its 18 digits rounding up to 10^36.
      {1e36L, 0, 3, "1" + zeros(36) + ".000"},
      {-1e36L, 0, 3, "-1" + zeros(36) + ".000"},
      {1e36L, 30, 3, "1" + zeros(36) + ".000"},
      // 10^36 and above: exponent form, whatever the decimals.
      {std::nextafter(1e36L, 1e37L), 0, 0, " 1.00000000000000000E+0036"},
      {-std::nextafter(1e36L, 1e37L), 0, 3, "-1.00000000000000000E+0036"},
      {1.5e40L, 0, 0, " 1.50000000000000000E+0040"},
      {static_cast<Extended>(FLT_MAX), 0, 4, " 3.40282346638528860E+0038"},
      {-static_cast<Extended>(FLT_MAX), 0, 4, "-3.40282346638528860E+0038"},
      {static_cast<Extended>(1e300), 0, 3, " 1.00000000000000005E+0300"},
      {1e4000L, 0, 3, " 1.00000000000000000E+4000"},
      {1.25e1000L, 0, 18, " 1.25000000000000000E+1000"},
      {std::nextafter(1e36L, 1e37L), 30, 3, "     1.00000000000000000E+0036"},
  };
  for (const WriteCase& c : cases) {
    EXPECT_EQ(format_real(c.value, c.width, c.decimals), c.text)
        << "value " << static_cast<double>(c.value) << " width " << c.width << " decimals " << c.decimals;
  }
}

// The longest fixed text fits REAL_TEXT_MAX, and write_real reports the
// length it wrote without touching the bytes after it.
TEST(NumberTextWrite, WriteRealStaysInsideItsText) {
  char out[zuk::REAL_TEXT_MAX + 8];
  std::memset(out, '#', sizeof out);
  const Extended longest = -std::nextafter(1e36L, 0.0L);
  const std::size_t len = zuk::write_real(out, longest, 0, 18);
  EXPECT_EQ(len, 57u);
  EXPECT_LE(len, zuk::REAL_TEXT_MAX);
  for (std::size_t i = len; i < sizeof out; ++i) ASSERT_EQ(out[i], '#') << "byte " << i;
}

TEST(NumberTextWrite, Integers) {
  const struct {
    long long value;
    const char* text;
  } cases[] = {{0, "0"},         {7, "7"},           {-1, "-1"},
               {205, "205"},     {32767, "32767"},   {-32768, "-32768"},
               {LLONG_MAX, "9223372036854775807"},    {LLONG_MIN, "-9223372036854775808"}};
  for (const auto& c : cases) {
    char out[32];
    const std::size_t len = zuk::write_integer(out, c.value);
    EXPECT_EQ(std::string(out, len), c.text);
  }
}

struct ParseCase {
  std::string_view text;
  bool accepted;
  Extended value;  // when accepted
};

TEST(NumberTextParse, Grammar) {
  using namespace std::string_view_literals;
  const ParseCase cases[] = {
      {"12.5", true, 12.5L},
      {"  12.5", true, 12.5L},
      {"+3", true, 3.0L},
      {"-3", true, -3.0L},
      {" -3", true, -3.0L},
      {"3E2", true, 300.0L},
      {"3e2", true, 300.0L},
      {"3e+2", true, 300.0L},
      {"25e-1", true, 2.5L},
      {".5", true, 0.5L},
      {"-.5", true, -0.5L},
      {"5.", true, 5.0L},
      {"007", true, 7.0L},
      {"0", true, 0.0L},
      {"1e-05", true, 1e-5L},
      {"1E0000000000000002", true, 100.0L},
      {"0.1", true, 0.1L},
      {"123456789.123456789", true, 123456789.123456789L},
      // Anything but the number in full is rejected.
      {"12.5 ", false, 0},
      {"12.5\r\n", false, 0},
      {"12.5\n", false, 0},
      {"1,5", false, 0},
      {"abc", false, 0},
      {"", false, 0},
      {" ", false, 0},
      {"\t12.5", false, 0},   // only the blank is skipped
      {"\n12.5", false, 0},
      {"- 3", false, 0},
      {"+-3", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {".", false, 0},
      {"e5", false, 0},
      {"1e", false, 0},
      {"1e+", false, 0},
      {"1e5.0", false, 0},
      {"1.2.3", false, 0},
      {"1 2", false, 0},
      {"0x10", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
      {"12\0"sv, false, 0},
      // Exponents of magnitude 4999 and above are rejected, leading zeros
      // or not.
      {"1e4999", false, 0},
      {"1e-4999", false, 0},
      {"1e04999", false, 0},
      {"1e000000000000000004999", false, 0},
      {"1e99999999999999999999", false, 0},
  };
  for (const ParseCase& c : cases) {
    Extended value = 7;
    const bool accepted = parse_real(c.text, value);
    EXPECT_EQ(accepted, c.accepted) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(zuk::parse_real_or_zero(c.text), c.value) << '"' << c.text << '"';
  }
}

// Exponents just inside the limit are accepted even though no stored real
// holds the value.
TEST(NumberTextParse, ExponentLimit) {
  const struct {
    const char* text;
    bool huge;
  } cases[] = {{"1e4998", true}, {"1e+04998", true}, {"-1E4998", true}, {"1e-4998", false}, {"1e-0004998", false}};
  for (const auto& c : cases) {
    Extended value = 7;
    ASSERT_TRUE(parse_real(c.text, value)) << c.text;
    if (c.huge) {
      EXPECT_GT(std::fabs(value), LDBL_MAX / 2) << c.text;
    } else {
      EXPECT_GE(value, 0.0L) << c.text;
      EXPECT_LT(value, 1e-4900L) << c.text;
    }
  }
}

// A run of digits far beyond any buffer of a usual number still parses.
TEST(NumberTextParse, LongDigitRun) {
  const std::string text = "1" + zeros(399) + "e-399";
  Extended value = 0;
  ASSERT_TRUE(parse_real(text, value));
  EXPECT_EQ(value, 1.0L);
  EXPECT_FALSE(parse_real(text + " ", value));
}

// ---------------------------------------------------------------------------
// Oracle: the 18 significant digits of |x|, exactly rounded by snprintf,
// then rounded to d decimals on the digit string (half up in magnitude).

struct Digits {
  std::uint64_t d18 = 0;  // 10^17 <= d18 < 10^18, or 0 for zero
  int exponent = 0;       // |x| ~ d18 * 10^(exponent - 17)
  double fraction = 0;    // what follows the 18th digit, in units of it
};

Digits decimal_digits(Extended magnitude) {
  Digits r;
  if (magnitude == 0) return r;
  char text[80];
  std::snprintf(text, sizeof text, "%.17Le", magnitude);  // d.ddddddddddddddddde+X
  std::string digits = std::string(1, text[0]) + std::string(text + 2, 17);
  r.d18 = std::stoull(digits);
  r.exponent = std::atoi(std::strchr(text, 'e') + 1);
  // 24 digits tell how far the exact value lies from the half at the 18th.
  std::snprintf(text, sizeof text, "%.23Le", magnitude);
  const int exponent24 = std::atoi(std::strchr(text, 'e') + 1);
  const std::string tail(text + 19, 6);
  const double below = std::stod("0." + tail);
  // When the 18-digit rounding carried into a new digit the tail belongs
  // to a lower exponent; treat it as close to the half (never compared).
  r.fraction = exponent24 == r.exponent ? (below >= 0.5 ? below - 1.0 : below) : 0.5;
  return r;
}

std::string fixed_text(bool negative, const Digits& dg, int decimals) {
  // digit of the 18-digit value at power p of ten
  auto digit_at = [&](int p) -> int {
    const int j = dg.exponent - p;  // 0 = first digit
    if (dg.d18 == 0 || j < 0 || j > 17) return 0;
    std::uint64_t v = dg.d18;
    for (int k = 17; k > j; --k) v /= 10;
    return static_cast<int>(v % 10);
  };
  const int top = std::max(dg.exponent, 0) + 1;
  std::string kept;  // powers top .. -decimals
  for (int p = top; p >= -decimals; --p) kept.push_back(static_cast<char>('0' + digit_at(p)));
  if (digit_at(-decimals - 1) >= 5) {
    for (std::size_t i = kept.size(); i-- > 0;) {
      if (kept[i] == '9') {
        kept[i] = '0';
      } else {
        ++kept[i];
        break;
      }
    }
  }
  const std::size_t integer_digits = kept.size() - static_cast<std::size_t>(decimals);
  std::size_t first = 0;
  while (first + 1 < integer_digits && kept[first] == '0') ++first;
  std::string text = negative ? "-" : "";
  text += kept.substr(first, integer_digits - first);
  if (decimals > 0) text += "." + kept.substr(integer_digits);
  return text;
}

std::string exponent_text(bool negative, const Digits& dg) {
  const std::string digits = std::to_string(dg.d18);
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "%c%04d", dg.exponent < 0 ? '-' : '+', std::abs(dg.exponent));
  return std::string(negative ? "-" : " ") + digits[0] + "." + digits.substr(1) + "E" + exponent;
}

std::string oracle_text(bool negative, const Digits& dg, int decimals, bool exponent_form) {
  return exponent_form ? exponent_text(negative, dg) : fixed_text(negative, dg, decimals);
}

// Digits one unit away in the 18th digit, renormalised.
Digits neighbour(const Digits& dg, int step) {
  constexpr std::uint64_t LOW = 100000000000000000ULL, HIGH = 1000000000000000000ULL;
  Digits n = dg;
  n.d18 = dg.d18 + static_cast<std::uint64_t>(static_cast<std::int64_t>(step));
  if (n.d18 == HIGH) {
    n.d18 = LOW;
    ++n.exponent;
  } else if (n.d18 < LOW) {
    n.d18 = HIGH - 1;
    --n.exponent;
  }
  return n;
}

// Random single reals (every bit pattern) written with 3 and 9 decimals.
// The 18-digit reduction scales in extended precision, so its last digit
// may differ by one from the exactly rounded digit when the exact value
// lies close to a half; the text is compared exactly wherever that cannot
// happen or cannot show, and always parses back to within half a unit of
// the last written decimal (plus the 18-digit reduction).
TEST(NumberTextProperty, RandomSinglesAgainstExactDigits) {
  std::mt19937 rng(20240611u);
  int compared = 0, total = 0;
  for (int iteration = 0; iteration < 200000; ++iteration) {
    const std::uint32_t bits = static_cast<std::uint32_t>(rng());
    float f;
    std::memcpy(&f, &bits, sizeof f);
    if (!std::isfinite(f)) continue;
    const Extended x = f;
    const bool negative = x < 0;
    const Digits dg = decimal_digits(std::fabs(x));
    const bool exponent_form = std::fabs(x) > 1e36L;
    const bool digit18_exact = dg.d18 == 0 || std::fabs(dg.fraction) < 0.25;
    for (int decimals : {3, 9}) {
      ++total;
      const std::string text = format_real(x, 0, decimals);
      ASSERT_LE(text.size(), zuk::REAL_TEXT_MAX);
      const std::string expected = oracle_text(negative, dg, decimals, exponent_form);
      const bool insensitive = dg.d18 > 100000000000000000ULL &&
                               oracle_text(negative, neighbour(dg, -1), decimals, exponent_form) == expected &&
                               oracle_text(negative, neighbour(dg, +1), decimals, exponent_form) == expected;
      if (digit18_exact || insensitive) {
        ++compared;
        ASSERT_EQ(text, expected) << "float bits 0x" << std::hex << bits << std::dec << " decimals " << decimals;
      }
      Extended back = 0;
      ASSERT_TRUE(parse_real(text, back)) << text;
      const Extended unit18 = std::pow(10.0L, static_cast<Extended>(dg.exponent - 17));
      const Extended bound = (exponent_form ? 0 : 0.5L * std::pow(10.0L, static_cast<Extended>(-decimals))) +
                             0.52L * unit18 + std::fabs(x) * 0x1p-63L;
      ASSERT_LE(std::fabs(back - x), bound) << text << " from float bits 0x" << std::hex << bits;
    }
  }
  // Most cases must have been compared exactly, or the oracle says little.
  EXPECT_GT(compared, total * 8 / 10);
}

// Multiples of 1/1024 up to 2^20 have at most 17 significant decimal
// digits, so the 18-digit reduction is exact and every digit string is
// known: with 9 decimals every odd multiple ends in a half, with 0 decimals
// every odd multiple of 1/2 does, and both round up in magnitude.
TEST(NumberTextProperty, ExactBinaryFractions) {
  std::mt19937 rng(7u);
  std::uniform_int_distribution<std::int64_t> numerator(-(std::int64_t{1} << 30), std::int64_t{1} << 30);
  for (int iteration = 0; iteration < 20000; ++iteration) {
    const std::int64_t k = iteration < 4096 ? iteration - 2048 : numerator(rng);
    const Extended x = static_cast<Extended>(k) / 1024;
    const Digits dg = decimal_digits(std::fabs(x));
    for (int decimals : {0, 1, 3, 9, 10, 18}) {
      const std::string text = format_real(x, 0, decimals);
      ASSERT_EQ(text, fixed_text(x < 0, dg, decimals)) << k << "/1024, decimals " << decimals;
    }
    Extended back = 0;
    ASSERT_TRUE(parse_real(format_real(x, 0, 18), back));
    ASSERT_EQ(back, x) << k << "/1024";
  }
}

}  // namespace
