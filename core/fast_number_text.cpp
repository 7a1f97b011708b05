#include "core/fast_number_text.h"

#include <cstdint>
#include <cstring>

#include "core/fallback_counts.h"
#include "core/number_text.h"

namespace zuk {
namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr int MAX_DECIMALS = 18;
constexpr std::uint64_t DIGITS_LOW = 100000000000000000ULL;    // 10^17
constexpr std::uint64_t DIGITS_HIGH = 1000000000000000000ULL;  // 10^18

// 10^k = 5^k * 2^k; 5^k fits 64 bits up to k = 27, as far as write_real
// multiplies by an exact power of ten.
constexpr int LARGEST_SCALE = 27;
struct Powers {
  std::uint64_t five[LARGEST_SCALE + 1];
  std::uint64_t ten[20];
  constexpr Powers() : five{}, ten{} {
    std::uint64_t p = 1;
    for (int k = 0; k <= LARGEST_SCALE; ++k, p *= 5) five[k] = p;
    p = 1;
    for (int k = 0; k < 20; ++k, p *= 10) ten[k] = p;
  }
};
constexpr Powers POWERS;

// x / 2^s rounded to the nearest integer, a half to the even one (s 1..63).
inline std::uint64_t shift_rounded(std::uint64_t x, int s) {
  const std::uint64_t q = x >> s;
  const std::uint64_t rest = x & ((std::uint64_t{1} << s) - 1);
  const std::uint64_t half = std::uint64_t{1} << (s - 1);
  return q + ((rest > half || (rest == half && (q & 1) != 0)) ? 1 : 0);
}

// write_real's digit string for the decimal exponent e:
// nearbyint(magnitude * 10^(17 - e)), the product rounded once to the
// extended format first, exactly as the extended multiplication does.
// magnitude = mantissa * 2^exponent with the top mantissa bit set; 17 - e
// lies in 0..27. Results of 2^63 and more come back as UINT64_MAX.
std::uint64_t scaled_digits(std::uint64_t mantissa, int exponent, int e) {
  const int k = 17 - e;
  const Wide product = static_cast<Wide>(mantissa) * POWERS.five[k];  // < 2^127
  const auto high = static_cast<std::uint64_t>(product >> 64);
  const int length = high != 0 ? 128 - __builtin_clzll(high) : 64;  // product >= 2^63
  int shift = length - 64;
  std::uint64_t q;
  if (shift == 0) {
    q = static_cast<std::uint64_t>(product);
  } else {
    // Round to the 64-bit extended mantissa, a half to even.
    q = static_cast<std::uint64_t>(product >> shift);
    const Wide rest = product & ((static_cast<Wide>(1) << shift) - 1);
    const Wide half = static_cast<Wide>(1) << (shift - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) {
      if (++q == 0) {
        q = std::uint64_t{1} << 63;
        ++shift;
      }
    }
  }
  // The extended product is q * 2^t; round it to an integer.
  const int t = shift + exponent + k;
  if (t >= 0) return UINT64_MAX;  // q >= 2^63
  const int s = -t;
  if (s > 64) return 0;  // below one half
  if (s == 64) return q > (std::uint64_t{1} << 63) ? 1 : 0;
  return shift_rounded(q, s);
}

std::size_t padded(char* out, const char* text, std::size_t len, int width) {
  std::size_t pad = width > 0 && static_cast<std::size_t>(width) > len ? static_cast<std::size_t>(width) - len : 0;
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, text, len);
  return pad + len;
}

// What the fast writer leaves to write_real, counted.
std::size_t reference_text(char* out, Extended value, int width, int decimals) {
  count_fallback(Fallback::NUMBER_TEXT);
  return write_real(out, value, width, decimals);
}

}  // namespace

std::size_t fast_write_real(char* out, Extended value, int width, int decimals) {
  if (decimals > MAX_DECIMALS) decimals = MAX_DECIMALS;
  if (decimals < 0) decimals = 0;

  // The extended format: 64-bit mantissa with an explicit top bit, then
  // 15 exponent bits (bias 16383) and the sign.
  std::uint64_t mantissa;
  std::uint16_t sign_exponent;
  std::memcpy(&mantissa, &value, sizeof mantissa);
  std::memcpy(&sign_exponent, reinterpret_cast<const char*>(&value) + 8, sizeof sign_exponent);
  const bool negative = value < 0;

  std::uint64_t units = 0;  // the rounded value in units of 10^-decimals
  if (value != 0) {
    const int binary = (sign_exponent & 0x7FFF) - 16383;  // magnitude in [2^binary, 2^(binary+1))
    // Well inside the range where write_real scales by an exact power of
    // ten; also keeps out infinities, NaN and denormals.
    if (binary < -33 || binary > 52 || (mantissa >> 63) == 0) return reference_text(out, value, width, decimals);
    const int exponent = binary - 63;

    // floor(binary * log10(2)) is the decimal exponent or one below it.
    int e = (binary * 1233) >> 12;
    std::uint64_t digits = scaled_digits(mantissa, exponent, e);
    if (digits >= DIGITS_HIGH) digits = scaled_digits(mantissa, exponent, ++e);
    if (digits < DIGITS_LOW || digits >= DIGITS_HIGH) return reference_text(out, value, width, decimals);
    // One decimal exponent only gives a digit string in range when the
    // string keeps clear of 10^17 and 10^18; next to them write_real's
    // answer depends on its first estimate, so it gives that answer.
    if (digits == DIGITS_LOW || digits > DIGITS_HIGH - 10) return reference_text(out, value, width, decimals);

    // Digit j (0 = leading) stands for 10^(e - j); the first dropped digit
    // is j = e + decimals + 1; digits past the 18th are 0.
    const int dropped = e + decimals + 1;
    if (dropped > 18) return reference_text(out, value, width, decimals);
    if (dropped == 18) {
      units = digits;
    } else if (dropped >= 0) {
      const std::uint64_t unit = POWERS.ten[18 - dropped];
      units = digits / unit;
      if ((digits % unit) / POWERS.ten[17 - dropped] >= 5) ++units;
    }
  }

  char text[48];
  std::size_t n = 0;
  if (negative) text[n++] = '-';
  const std::uint64_t scale = POWERS.ten[decimals];
  std::uint64_t whole = units / scale;
  char reversed[20];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  while (count > 0) text[n++] = reversed[--count];
  if (decimals > 0) {
    text[n++] = '.';
    std::uint64_t fraction = units % scale;
    for (int i = decimals - 1; i >= 0; --i) {
      text[n + static_cast<std::size_t>(i)] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    n += static_cast<std::size_t>(decimals);
  }
  return padded(out, text, n, width);
}

}  // namespace zuk
