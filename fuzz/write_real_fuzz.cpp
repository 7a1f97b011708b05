// Fuzz target: writing a real with any value, width and decimals.
//
// Input: byte 0 chooses how the value is made:
//   even: bytes 1-10 are an 80-bit extended bit pattern (mantissa, then sign
//         and exponent, little-endian), made canonical and finite;
//   odd:  bytes 1-8 are a signed integer N, byte 9 a power of ten k (-40..23)
//         and byte 10 a digit count m: the value N mod 10^m times 10^k, which
//         puts many values on decimal ties and carries.
// Byte 11 is the width (0..40), byte 12 the decimals (0..25); missing bytes
// count as 0.
//
// Checked against the writing rule, independently of the writer:
//   - the text is exactly one of the texts the rule allows. The rule reduces
//     the value to 18 significant digits by a scaling in extended precision,
//     which can land one unit of the 18th digit away from the correctly
//     rounded digits (taken here from printf); when that scaling is exact
//     (no inexact flag) only the correctly rounded digits are allowed, so
//     ties and carries are checked exactly. The expected texts are padded
//     with blanks on the left to the width, so the padding is checked too;
//   - write_real stays inside the buffer it documents (max(width, 64));
//   - fast_write_real, the writer of the result lines, gives the same text
//     and stays inside the same buffer;
//   - it parses back (parse_real) to the value within half a unit of the last
//     written decimal plus one and a half units of the 18th significant digit.
#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/fast_number_text.h"
#include "core/number_text.h"
#include "fuzz/fuzz_check.h"

namespace {

using zuk::Extended;

constexpr int SIGNIFICANT = 18;
constexpr std::uint64_t LOW = 100000000000000000ULL;    // 10^17
constexpr std::uint64_t HIGH = 1000000000000000000ULL;  // 10^18
// 10^36 is not an extended value; the nearest one, 1e36L, lies just below
// it, so the magnitudes of 10^36 or more are those above 1e36L.
constexpr Extended EXPONENT_FORM_ABOVE = 1e36L;

std::uint8_t byte_at(const std::uint8_t* data, std::size_t size, std::size_t i) { return i < size ? data[i] : 0; }

Extended power_of_ten(int k) {
  Extended p = 1;
  for (int i = 0; i < (k < 0 ? -k : k); ++i) p *= 10;  // exact up to 10^27
  return k < 0 ? 1 / p : p;
}

Extended value_from_bits(const std::uint8_t* data, std::size_t size) {
  std::uint64_t mantissa = 0;
  for (std::size_t i = 0; i < 8; ++i) mantissa |= std::uint64_t{byte_at(data, size, 1 + i)} << (8 * i);
  std::uint16_t sign_exponent =
      static_cast<std::uint16_t>(byte_at(data, size, 9) | (byte_at(data, size, 10) << 8));
  if ((sign_exponent & 0x7FFF) == 0x7FFF) sign_exponent = static_cast<std::uint16_t>(sign_exponent - 1);  // finite
  // The explicit integer bit is set exactly for normal numbers: no unnormals.
  const std::uint64_t integer_bit = std::uint64_t{1} << 63;
  mantissa = (sign_exponent & 0x7FFF) != 0 ? mantissa | integer_bit : mantissa & ~integer_bit;
  Extended value = 0;
  std::memcpy(&value, &mantissa, 8);
  std::memcpy(reinterpret_cast<char*>(&value) + 8, &sign_exponent, 2);
  return value;
}

Extended value_from_decimal(const std::uint8_t* data, std::size_t size) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 8; ++i) bits |= std::uint64_t{byte_at(data, size, 1 + i)} << (8 * i);
  const bool negative = (bits >> 63) != 0;
  std::uint64_t n = bits & ~(std::uint64_t{1} << 63);
  const int k = byte_at(data, size, 9) % 64 - 40;
  const int m = byte_at(data, size, 10) % 20;
  std::uint64_t modulus = 1;
  for (int i = 0; i < m; ++i) modulus *= 10;
  if (m > 0) n %= modulus;
  const Extended magnitude = static_cast<Extended>(n) * power_of_ten(k);
  return negative ? -magnitude : magnitude;
}

// The correctly rounded 18 significant digits of a positive magnitude:
// digits in [10^17, 10^18) and the decimal exponent of the first one.
void correct_digits(Extended magnitude, std::uint64_t& digits, int& exponent) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17Le", magnitude);  // d.ddddddddddddddddde+X
  digits = 0;
  for (const char* p = text; *p != 'e'; ++p) {
    if (*p != '.') digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  exponent = std::atoi(std::strchr(text, 'e') + 1);
}

// True when magnitude * 10^(17 - exponent) is formed without rounding, so
// that the writer's 18-digit integer is certainly the correctly rounded one.
bool scaling_is_exact(Extended magnitude, int exponent) {
  const int k = SIGNIFICANT - 1 - exponent;
  if (k > 27 || k < -27) return false;
  volatile Extended a = magnitude;
  volatile Extended p = power_of_ten(k < 0 ? -k : k);
  std::feclearexcept(FE_INEXACT);
  volatile Extended scaled = k < 0 ? a / p : a * p;
  (void)scaled;
  return std::fetestexcept(FE_INEXACT) == 0;
}

std::string padded(std::string text, int width) {
  if (text.size() < static_cast<std::size_t>(width)) text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  return text;
}

// The text the rule gives for the 18-digit form digits * 10^(exponent - 17).
std::string rule_text(bool negative, std::uint64_t digits, int exponent, bool exponent_form, int decimals,
                      int width) {
  const std::string d = std::to_string(digits);
  if (exponent_form) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "%c%04d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    return padded(std::string(negative ? "-" : " ") + d[0] + "." + d.substr(1) + "E" + tail, width);
  }
  // The value in units of the last decimal, rounded half up in magnitude
  // on the digit string.
  std::string units;
  const int shift = exponent - (SIGNIFICANT - 1) + decimals;  // units = digits * 10^shift
  if (digits == 0) {
    units = "0";
  } else if (shift >= 0) {
    units = d + std::string(static_cast<std::size_t>(shift), '0');
  } else if (-shift <= SIGNIFICANT) {
    std::uint64_t cut = 1;
    for (int i = 0; i < -shift; ++i) cut *= 10;
    std::uint64_t kept = digits / cut;
    if (digits / (cut / 10) % 10 >= 5) ++kept;
    units = std::to_string(kept);
  } else {
    units = "0";
  }
  if (units.size() < static_cast<std::size_t>(decimals) + 1) {
    units.insert(0, static_cast<std::size_t>(decimals) + 1 - units.size(), '0');
  }
  const std::size_t point = units.size() - static_cast<std::size_t>(decimals);
  std::string text = negative ? "-" : "";
  text += units.substr(0, point);
  if (decimals > 0) text += "." + units.substr(point);
  return padded(text, width);
}

// 18-digit neighbours one unit of the last digit away, across a decade.
void neighbour(std::uint64_t& digits, int& exponent, int step) {
  if (step > 0 && digits == HIGH - 1) {
    digits = LOW;
    ++exponent;
  } else if (step < 0 && digits == LOW) {
    digits = HIGH - 1;
    --exponent;
  } else {
    digits = step > 0 ? digits + 1 : digits - 1;
  }
}

std::string describe(Extended value, int width, int decimals, const std::string& text) {
  char v[64];
  std::snprintf(v, sizeof v, "%.21Lg", value);
  return std::string("value ") + v + " width " + std::to_string(width) + " decimals " + std::to_string(decimals) +
         " wrote " + zuk::fuzz::printable(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Extended value =
      byte_at(data, size, 0) % 2 == 0 ? value_from_bits(data, size) : value_from_decimal(data, size);
  const int width = byte_at(data, size, 11) % 41;
  const int decimals = byte_at(data, size, 12) % 26;

  // Exactly the buffer write_real asks for, so that a write beyond it is caught.
  std::vector<char> buffer(std::max(static_cast<std::size_t>(width), zuk::REAL_TEXT_MAX));
  const std::size_t length = zuk::write_real(buffer.data(), value, width, decimals);
  FUZZ_CHECK(length <= buffer.size(), describe(value, width, decimals, ""));
  const std::string text(buffer.data(), length);
  const std::string why = describe(value, width, decimals, text);

  // The fast writer of the result lines must give the same text.
  std::vector<char> fast_buffer(buffer.size());
  const std::size_t fast_length = zuk::fast_write_real(fast_buffer.data(), value, width, decimals);
  FUZZ_CHECK(fast_length <= fast_buffer.size() && std::string(fast_buffer.data(), fast_length) == text,
             why + "; fast_write_real wrote " +
                 zuk::fuzz::printable(std::string_view(fast_buffer.data(), std::min(fast_length, fast_buffer.size()))));

  const bool negative = value < 0;
  const Extended magnitude = std::fabs(value);
  const bool exponent_form = magnitude > EXPONENT_FORM_ABOVE;
  const int kept_decimals = decimals > 18 ? 18 : decimals;

  std::uint64_t digits = 0;
  int exponent = 0;
  if (magnitude != 0) correct_digits(magnitude, digits, exponent);
  bool allowed = text == rule_text(negative, digits, exponent, exponent_form, kept_decimals, width);
  if (!allowed && magnitude != 0 && !scaling_is_exact(magnitude, exponent)) {
    for (int step : {-1, 1}) {
      std::uint64_t d = digits;
      int e = exponent;
      neighbour(d, e, step);
      allowed = allowed || text == rule_text(negative, d, e, exponent_form, kept_decimals, width);
    }
  }
  FUZZ_CHECK(allowed, why + ", expected " +
                          zuk::fuzz::printable(rule_text(negative, digits, exponent, exponent_form, kept_decimals, width)));

  Extended back = 0;
  FUZZ_CHECK(zuk::parse_real(text, back), why + " does not parse back");
  // Rounded to 18 digits, the largest values lie beyond the extended range.
  if (std::isinf(back) && exponent_form && exponent == 4932) return 0;
  Extended tolerance = 1.5L * power_of_ten(exponent - (SIGNIFICANT - 1)) + magnitude * 0x1p-60L;
  if (!exponent_form) tolerance += 0.5L * power_of_ten(-kept_decimals);
  FUZZ_CHECK(std::fabs(back - value) <= tolerance, why + " parses back too far off");
  return 0;
}
