#include "core/number_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <stdlib.h>

namespace zuk {
namespace {

constexpr int SIGNIFICANT_DIGITS = 18;
constexpr int MAX_DECIMALS = 18;
constexpr std::uint64_t DIGITS_LOW = 100000000000000000ULL;   // 10^17
constexpr std::uint64_t DIGITS_HIGH = 1000000000000000000ULL; // 10^18

// 10^0 .. 10^27 are exact in the extended format (5^27 < 2^64).
constexpr int EXACT_POWERS = 28;
constexpr Extended exact_power_of_ten(int k) {
  Extended p = 1.0L;
  for (int i = 0; i < k; ++i) p *= 10.0L;
  return p;
}
struct PowerTable {
  Extended p[EXACT_POWERS];
  constexpr PowerTable() : p{} {
    for (int k = 0; k < EXACT_POWERS; ++k) p[k] = exact_power_of_ten(k);
  }
};
constexpr PowerTable POWERS;

// magnitude * 10^k, rounded once where the power is exact.
Extended scale_by_power_of_ten(Extended magnitude, int k) {
  if (k >= 0 && k < EXACT_POWERS) return magnitude * POWERS.p[k];
  if (k < 0 && -k < EXACT_POWERS) return magnitude / POWERS.p[-k];
  // Far below 1e-10 the power is not exact anyway; step so it never overflows.
  while (k > 4000) {
    magnitude *= 1e4000L;
    k -= 4000;
  }
  return magnitude * std::pow(10.0L, static_cast<Extended>(k));
}

// The 18-digit integer and decimal exponent e with
// magnitude ~ digits * 10^(e - 17), 10^17 <= digits < 10^18.
void eighteen_digits(Extended magnitude, std::uint64_t& digits, int& exponent) {
  // The exponent is chosen on the unrounded scaled value, so that a value
  // just below a power of ten keeps all 18 of its digits; only a rounding
  // up to 10^18 moves it to the next exponent.
  int e = static_cast<int>(std::floor(std::log10(magnitude)));
  Extended scaled = scale_by_power_of_ten(magnitude, SIGNIFICANT_DIGITS - 1 - e);
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (scaled >= static_cast<Extended>(DIGITS_HIGH)) {
      ++e;
    } else if (scaled < static_cast<Extended>(DIGITS_LOW)) {
      --e;
    } else {
      break;
    }
    scaled = scale_by_power_of_ten(magnitude, SIGNIFICANT_DIGITS - 1 - e);
  }
  Extended rounded = round_half_even(scaled);
  if (rounded >= static_cast<Extended>(DIGITS_HIGH)) {
    rounded = static_cast<Extended>(DIGITS_LOW);
    ++e;
  }
  digits = static_cast<std::uint64_t>(rounded);
  exponent = e;
}

std::size_t pad_left(char* out, std::size_t len, int width) {
  if (width <= 0 || static_cast<std::size_t>(width) <= len) return len;
  std::size_t pad = static_cast<std::size_t>(width) - len;
  std::memmove(out + pad, out, len);
  std::memset(out, ' ', pad);
  return len + pad;
}

std::size_t write_exponent_form(char* out, bool negative, std::uint64_t digits, int exponent) {
  char d[SIGNIFICANT_DIGITS];
  for (int i = SIGNIFICANT_DIGITS - 1; i >= 0; --i) {
    d[i] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  std::size_t n = 0;
  out[n++] = negative ? '-' : ' ';
  out[n++] = d[0];
  out[n++] = '.';
  for (int i = 1; i < SIGNIFICANT_DIGITS; ++i) out[n++] = d[i];
  out[n++] = 'E';
  out[n++] = exponent < 0 ? '-' : '+';
  int magnitude = exponent < 0 ? -exponent : exponent;
  out[n++] = static_cast<char>('0' + magnitude / 1000 % 10);
  out[n++] = static_cast<char>('0' + magnitude / 100 % 10);
  out[n++] = static_cast<char>('0' + magnitude / 10 % 10);
  out[n++] = static_cast<char>('0' + magnitude % 10);
  return n;
}

// Decimal places from 10^TOP down to 10^BOTTOM: enough for magnitudes
// below 10^36 with one carry, and for the first dropped digit at 18 decimals.
constexpr int TOP = 37;
constexpr int BOTTOM = -(MAX_DECIMALS + 1);
constexpr int PLACES = TOP - BOTTOM + 1;
constexpr int slot(int power) { return TOP - power; }

}  // namespace

std::size_t write_real(char* out, Extended value, int width, int decimals) {
  if (decimals > MAX_DECIMALS) decimals = MAX_DECIMALS;
  if (decimals < 0) decimals = 0;
  std::size_t n = 0;
  if (std::isnan(value)) {
    std::memcpy(out, "NAN", 3);
    return pad_left(out, 3, width);
  }
  const bool negative = value < 0;
  const Extended magnitude = negative ? -value : value;
  if (std::isinf(magnitude)) {
    std::memcpy(out, negative ? "-INF" : " INF", 4);
    return pad_left(out, 4, width);
  }

  std::uint64_t digits = 0;
  int exponent = 0;
  if (magnitude != 0) eighteen_digits(magnitude, digits, exponent);
  // 1e36L is the extended value just below 10^36, so "10^36 or more" is
  // "above 1e36L".
  if (magnitude > 1e36L) return pad_left(out, write_exponent_form(out, negative, digits, exponent), width);

  char place[PLACES];
  std::memset(place, 0, sizeof place);
  if (digits != 0) {
    std::uint64_t rest = digits;
    for (int j = SIGNIFICANT_DIGITS - 1; j >= 0; --j) {
      int power = exponent - j;
      if (power >= BOTTOM) place[slot(power)] = static_cast<char>(rest % 10);
      rest /= 10;
    }
    // Round on the digit string at the first dropped place.
    const int last_kept = -decimals;
    if (place[slot(last_kept - 1)] >= 5) {
      int p = last_kept;
      while (p <= TOP) {
        if (++place[slot(p)] < 10) break;
        place[slot(p)] = 0;
        ++p;
      }
    }
  }

  if (negative) out[n++] = '-';
  int highest = 0;
  for (int p = TOP; p > 0; --p) {
    if (place[slot(p)] != 0) {
      highest = p;
      break;
    }
  }
  for (int p = highest; p >= 0; --p) out[n++] = static_cast<char>('0' + place[slot(p)]);
  if (decimals > 0) {
    out[n++] = '.';
    for (int p = -1; p >= -decimals; --p) out[n++] = static_cast<char>('0' + place[slot(p)]);
  }
  return pad_left(out, n, width);
}

std::string format_real(Extended value, int width, int decimals) {
  std::size_t cap = REAL_TEXT_MAX + (width > 0 ? static_cast<std::size_t>(width) : 0);
  std::string text(cap, '\0');
  text.resize(write_real(text.data(), value, width, decimals));
  return text;
}

namespace {
constexpr int EXPONENT_LIMIT = 4999;
locale_t c_locale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool parse_real(std::string_view text, Extended& value) {
  value = 0;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissa_digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return false;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    int exponent = 0;
    while (i < text.size() && is_digit(text[i])) {
      if (exponent < EXPONENT_LIMIT) exponent = exponent * 10 + (text[i] - '0');
      ++i, ++exponent_digits;
    }
    if (exponent_digits == 0 || exponent >= EXPONENT_LIMIT) return false;
  }
  if (i != text.size()) return false;

  // The text is now known to be a plain decimal number; strtold converts it
  // with one rounding to the extended format, in the "C" locale whatever
  // locale the process has chosen (the point is always '.').
  char buffer[320];
  const std::size_t len = text.size() - start;
  if (len >= sizeof buffer) {
    // Only a very long run of digits gets here; the value is the same
    // without the digits far beyond the extended precision, but keep it simple:
    std::string copy(text.substr(start));
    value = strtold_l(copy.c_str(), nullptr, c_locale());
    return true;
  }
  std::memcpy(buffer, text.data() + start, len);
  buffer[len] = '\0';
  value = strtold_l(buffer, nullptr, c_locale());
  return true;
}

Extended parse_real_or_zero(std::string_view text) {
  Extended value = 0;
  return parse_real(text, value) ? value : 0;
}

std::size_t write_integer(char* out, long long value) {
  char digits[24];
  std::size_t n = 0;
  unsigned long long magnitude =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::size_t len = 0;
  if (value < 0) out[len++] = '-';
  while (n > 0) out[len++] = digits[--n];
  return len;
}

}  // namespace zuk
