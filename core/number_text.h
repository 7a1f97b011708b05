// Writing and parsing reals, exactly as every file line and host message
// needs them. Locale-independent; nothing here allocates except format_real.
//
// Writing a real with width w and d decimals:
//   - d above 18 counts as 18 (negative d as 0);
//   - the magnitude is scaled by a power of ten in extended precision and
//     rounded to an integer of 18 digits, then rounded to d decimals on
//     that digit string (a first dropped digit of 5 or more rounds up in
//     magnitude); digits beyond the 18th significant one are written as 0;
//   - a negative value gets a minus sign even when its digits round to 0;
//   - magnitudes of 1e36 and above use exponent form: a blank or a minus,
//     one digit, a point, 17 digits, E, the exponent's sign, four digits;
//   - the text is padded on the left with blanks to w characters, never cut.
//     12.5, w 0, d 0            -> "13"
//     9.9996, w 0, d 3          -> "10.000"
//     -0.0001, w 0, d 3         -> "-0.000"
//     100/3, w 0, d 18          -> "33.333333333333333300"
//     5, w 3, d 0               -> "  5"
//     1e36, w 0, d 3            -> " 1.00000000000000000E+0036"
//     0, w 0, d 2               -> "0.00"
//
// Parsing a real: leading blanks (the blank character only) are skipped;
// the rest must be, in full, an optional sign, digits with an optional point
// and further digits (at least one digit in all), and an optional exponent:
// E or e, an optional sign and at least one digit, of magnitude below 4999.
//     "12.5" -> 12.5    "  12.5" -> 12.5   "+3" -> 3   ".5" -> 0.5   "5." -> 5
//     "3E2" -> 300      "1e4998" -> accepted (too large for any stored real)
//     "12.5 " -> rejected   "12.5\r\n" -> rejected   "1,5" -> rejected
//     "" -> rejected    "abc" -> rejected   "1e4999" -> rejected   "e5" -> rejected
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/precision.h"

namespace zuk {

// Most characters write_real can produce for width 0: sign, 37 integer
// digits, point, 18 decimals (or the 26-character exponent form).
inline constexpr std::size_t REAL_TEXT_MAX = 64;

// Writes the text into out (which must hold max(width, REAL_TEXT_MAX)
// characters) and returns its length. No terminator is written.
std::size_t write_real(char* out, Extended value, int width, int decimals);

std::string format_real(Extended value, int width, int decimals);

// True when text is wholly a real by the grammar above; value gets it (an
// out-of-range magnitude gives an infinity or, below the range, zero or a
// denormal). On rejection value is 0.
bool parse_real(std::string_view text, Extended& value);

// The parsed value, or 0 for any text that is not wholly a real.
Extended parse_real_or_zero(std::string_view text);

// Writes an integer in decimal, a minus sign when negative, no padding.
std::size_t write_integer(char* out, long long value);

}  // namespace zuk
