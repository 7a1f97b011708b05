#include "core/fast_number_text.h"

#include <bit>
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

// n / 10^k rounded down, for n < 2^60 and k in 0..17. The product with
// floor(2^(64+s) / 10^k), s = floor(log2(10^k)), is short of n / 10^k by
// less than one (n < 2^64 <= 2^(64+s)), so one correction at most: a
// hardware division by a power of ten chosen at run time is far slower.
struct Reciprocals {
  std::uint64_t factor[18];
  int shift[18];
  constexpr Reciprocals() : factor{}, shift{} {
    for (int k = 1; k < 18; ++k) {
      const std::uint64_t d = POWERS.ten[k];
      const int s = 63 - __builtin_clzll(d);
      shift[k] = s;
      factor[k] = static_cast<std::uint64_t>((static_cast<Wide>(1) << (64 + s)) / d);
    }
  }
};
constexpr Reciprocals RECIPROCALS;

inline std::uint64_t divided_by_power_of_ten(std::uint64_t n, int k) {
  if (k == 0) return n;
  std::uint64_t q =
      static_cast<std::uint64_t>((static_cast<Wide>(n) * RECIPROCALS.factor[k]) >> 64) >> RECIPROCALS.shift[k];
  if (n - q * POWERS.ten[k] >= POWERS.ten[k]) ++q;
  return q;
}

// "00" .. "99", for the digits two at a time.
struct DigitPairs {
  char text[200];
  constexpr DigitPairs() : text{} {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitPairs DIGIT_PAIRS;

// What the fast writer leaves to write_real, counted.
std::size_t reference_text(char* out, Extended value, int width, int decimals) {
  count_fallback(Fallback::NUMBER_TEXT);
  return write_real(out, value, width, decimals);
}

// The value as the extended format holds it: the mantissa with its top bit
// set (normal), the magnitude in [2^binary, 2^(binary + 1)). A single or a
// double gives them from its own bits: an extended's bytes read back right
// after the extended was stored wait for the store.
struct Parts {
  bool zero, negative, normal;
  std::uint64_t mantissa;
  int binary;  // out of the written range for infinities and NaN
};

inline Parts parts_of(Extended value) {
  std::uint64_t mantissa;
  std::uint16_t sign_exponent;
  std::memcpy(&mantissa, &value, sizeof mantissa);
  std::memcpy(&sign_exponent, reinterpret_cast<const char*>(&value) + 8, sizeof sign_exponent);
  return {value == 0, value < 0, (mantissa >> 63) != 0, mantissa, (sign_exponent & 0x7FFF) - 16383};
}

template <int MANTISSA_BITS, int BIAS, int EXPONENT_ALL, class Bits>
inline Parts parts_of_bits(Bits bits) {
  const int field = static_cast<int>(bits >> MANTISSA_BITS) & EXPONENT_ALL;
  const std::uint64_t fraction = bits & ((Bits{1} << MANTISSA_BITS) - 1);
  const bool zero = field == 0 && fraction == 0;
  const bool negative = (bits >> (8 * sizeof(Bits) - 1)) != 0 && !zero;
  return {zero, negative, field != 0, (fraction | (std::uint64_t{1} << MANTISSA_BITS)) << (63 - MANTISSA_BITS),
          field == EXPONENT_ALL ? 16384 : field - BIAS};
}

inline Parts parts_of(float value) { return parts_of_bits<23, 127, 0xFF>(std::bit_cast<std::uint32_t>(value)); }

inline Parts parts_of(double value) { return parts_of_bits<52, 1023, 0x7FF>(std::bit_cast<std::uint64_t>(value)); }

template <class Value>
std::size_t write_fast(char* out, Value value, int width, int decimals) {
  if (decimals > MAX_DECIMALS) decimals = MAX_DECIMALS;
  if (decimals < 0) decimals = 0;
  const Parts v = parts_of(value);

  std::uint64_t units = 0;  // the rounded value in units of 10^-decimals
  if (!v.zero) {
    // Well inside the range where write_real scales by an exact power of
    // ten; also keeps out infinities, NaN and denormals.
    if (v.binary < -33 || v.binary > 52 || !v.normal) return reference_text(out, value, width, decimals);
    const int exponent = v.binary - 63;

    // floor(binary * log10(2)) is the decimal exponent or one below it.
    int e = (v.binary * 1233) >> 12;
    std::uint64_t digits = scaled_digits(v.mantissa, exponent, e);
    if (digits >= DIGITS_HIGH) digits = scaled_digits(v.mantissa, exponent, ++e);
    if (digits < DIGITS_LOW || digits >= DIGITS_HIGH) return reference_text(out, value, width, decimals);
    // One decimal exponent only gives a digit string in range when the
    // string keeps clear of 10^17 and 10^18; next to them write_real's
    // answer depends on its first estimate, so it gives that answer.
    if (digits == DIGITS_LOW || digits > DIGITS_HIGH - 10) return reference_text(out, value, width, decimals);

    // Digit j (0 = leading) stands for 10^(e - j); the first dropped digit
    // is j = e + decimals + 1; digits past the 18th are 0. The kept digits
    // with the first dropped one, rounded up from 5.
    const int dropped = e + decimals + 1;
    if (dropped > 18) return reference_text(out, value, width, decimals);
    if (dropped == 18) {
      units = digits;
    } else if (dropped >= 0) {
      units = (divided_by_power_of_ten(digits, 17 - dropped) + 5) / 10;
    }
  }

  // The digits of units, two at a time from the last, with zeros in front
  // up to one before the point; then the text into out, after the padding
  // (byte by byte: a call to copy a few bytes costs more).
  char digits[20];
  char* first = digits + sizeof digits;
  for (; units >= 100; units /= 100) {
    first -= 2;
    std::memcpy(first, DIGIT_PAIRS.text + 2 * (units % 100), 2);
  }
  if (units >= 10) {
    first -= 2;
    std::memcpy(first, DIGIT_PAIRS.text + 2 * units, 2);
  } else {
    *--first = static_cast<char>('0' + units);
  }
  while (digits + sizeof digits - first <= decimals) *--first = '0';
  const int count = static_cast<int>(digits + sizeof digits - first);
  const int length = (v.negative ? 1 : 0) + count + (decimals > 0 ? 1 : 0);
  std::size_t n = 0;
  if (length < width) {
    std::memset(out, ' ', static_cast<std::size_t>(width - length));
    n = static_cast<std::size_t>(width - length);
  }
  if (v.negative) out[n++] = '-';
  const char* digit = first;
  for (int j = decimals; j < count; ++j) out[n++] = *digit++;
  if (decimals > 0) {
    out[n++] = '.';
    for (int j = 0; j < decimals; ++j) out[n++] = *digit++;
  }
  return n;
}

}  // namespace

std::size_t fast_write_real(char* out, Extended value, int width, int decimals) {
  return write_fast(out, value, width, decimals);
}

std::size_t fast_write_real(char* out, double value, int width, int decimals) {
  return write_fast(out, value, width, decimals);
}

std::size_t fast_write_real(char* out, float value, int width, int decimals) {
  return write_fast(out, value, width, decimals);
}

}  // namespace zuk
