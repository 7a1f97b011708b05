// A decimal number of an annotation file ("0.25", "+1e-3"), as a double.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <system_error>

namespace zuk::zuk_run {

namespace decimal_detail {

// For a text from_chars found out of range: whether its first significant
// digit stands below the units, so it is too small (not too large) for a
// double. Exponents saturate, so no text overflows the count.
inline bool below_units(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  long long place = 0;  // of the first significant digit, counted from the units
  bool found = false, point = false;
  long long integer_digits = 0, leading_zeros = 0;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      point = true;
    } else if (!found && text[i] == '0') {
      if (point) ++leading_zeros;
    } else if (!found) {
      found = true;
      if (!point) integer_digits = 1;
    } else if (!point) {
      ++integer_digits;
    }
  }
  place = found && integer_digits > 0 ? integer_digits - 1 : -(leading_zeros + 1);
  long long exponent = 0;
  if (i < text.size()) {
    ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    for (; i < text.size(); ++i) exponent = std::min(exponent * 10 + (text[i] - '0'), 1000000000LL);
    if (negative) exponent = -exponent;
  }
  return place + exponent < 0;
}

}  // namespace decimal_detail

// The value of `text` as a whole (a leading "+" allowed); a value too small
// for a double (1e-400) is 0; none for anything else that is not a finite
// double.
inline std::optional<double> decimal_value(std::string_view text) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;
  double value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (end != last) return std::nullopt;
  if (error == std::errc::result_out_of_range && decimal_detail::below_units(text)) return 0.0;
  if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace zuk::zuk_run
