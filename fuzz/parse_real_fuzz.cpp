// Fuzz target: parsing a real from any bytes.
//
// The input is the text, byte for byte. Checked:
//   - parse_real accepts exactly the texts that the independent grammar
//     check accepts, and gives 0 for every other text;
//   - an accepted text never gives NaN, and its sign is the text's sign;
//   - a short plain decimal (at most 19 digits, a net power of ten of at
//     most 27) gives the correctly rounded value, computed here as one
//     exact integer times or divided by one exact power of ten;
//   - parse_real_or_zero agrees.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/number_text.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/real_grammar.h"

namespace {

using zuk::Extended;
using zuk::fuzz::printable;

// A plain decimal whose value one rounding gives: its digits as an integer
// and the net power of ten. False for anything else (long, or a large
// exponent), which is then not checked this way.
struct SimpleDecimal {
  std::uint64_t digits = 0;
  int power = 0;
  bool negative = false;
};

bool simple_decimal(std::string_view text, SimpleDecimal& d) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) d.negative = text[i++] == '-';
  int digit_count = 0;
  bool after_point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      after_point = true;
    } else if (c >= '0' && c <= '9') {
      if (++digit_count > 19) return false;
      d.digits = d.digits * 10 + static_cast<std::uint64_t>(c - '0');
      if (after_point) --d.power;
    } else {
      break;
    }
  }
  if (i < text.size()) {  // the exponent: at most three digits here
    ++i;
    bool minus = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) minus = text[i++] == '-';
    int exponent = 0;
    for (; i < text.size(); ++i) {
      if (exponent > 99) return false;
      exponent = exponent * 10 + (text[i] - '0');
    }
    d.power += minus ? -exponent : exponent;
  }
  return d.power >= -27 && d.power <= 27;
}

Extended exact_power_of_ten(int k) {
  Extended p = 1;
  for (int i = 0; i < k; ++i) p *= 10;  // exact up to 10^27
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Extended value = 1;
  const bool accepted = zuk::parse_real(text, value);
  const bool grammar = zuk::fuzz::is_real_text(text);
  FUZZ_CHECK(accepted == grammar, "text " + printable(text) + (grammar ? " is" : " is not") + " a real");

  const Extended or_zero = zuk::parse_real_or_zero(text);
  if (!accepted) {
    FUZZ_CHECK(value == 0 && or_zero == 0, "rejected text " + printable(text) + " gives no 0");
    return 0;
  }
  FUZZ_CHECK(!std::isnan(value), "text " + printable(text) + " gives NaN");
  FUZZ_CHECK(value == or_zero && std::signbit(value) == std::signbit(or_zero),
             "parse_real_or_zero differs for " + printable(text));

  const std::size_t first = text.find_first_not_of(' ');
  const bool minus = text[first] == '-';
  FUZZ_CHECK(std::signbit(value) == minus, "wrong sign for " + printable(text));

  SimpleDecimal d;
  if (simple_decimal(text, d)) {
    const Extended magnitude = d.power >= 0 ? static_cast<Extended>(d.digits) * exact_power_of_ten(d.power)
                                            : static_cast<Extended>(d.digits) / exact_power_of_ten(-d.power);
    const Extended expected = d.negative ? -magnitude : magnitude;
    FUZZ_CHECK(value == expected, "text " + printable(text) + " gives " + zuk::format_real(value, 0, 18) +
                                      ", not the correctly rounded " + zuk::format_real(expected, 0, 18));
  }
  return 0;
}
