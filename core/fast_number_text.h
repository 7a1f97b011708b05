// A fast way to the same text as write_real, for the fields of the result
// lines. Integer arithmetic replaces the powers of ten, the logarithm and
// the digit-place array; whatever it does not handle itself (magnitudes
// outside about 1e-10 .. 1e16, more than 18 digits before the dropped one,
// digit strings next to a power of ten, infinities and NaN) goes to
// write_real, so the text is always write_real's, byte for byte.
#pragma once

#include <cstddef>

#include "core/precision.h"

namespace zuk {

// Same contract as write_real: out must hold max(width, REAL_TEXT_MAX)
// characters; returns the length; no terminator. A single or a double is
// written as its exact extended value, the same text as write_real's of
// that value; these forms read the number's parts from its own bits.
std::size_t fast_write_real(char* out, Extended value, int width, int decimals);
std::size_t fast_write_real(char* out, double value, int width, int decimals);
std::size_t fast_write_real(char* out, float value, int width, int decimals);

}  // namespace zuk
