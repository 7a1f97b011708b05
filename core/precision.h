// The arithmetic every result depends on: expressions evaluated in 80-bit
// extended precision (long double on x86-64), stored as single or double
// reals, each store rounding once. Every narrowing goes through a helper
// here, so each rounding step can be found with grep.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/runtime_error.h"

namespace zuk {

static_assert(std::numeric_limits<long double>::digits == 64,
              "zuk needs the 80-bit extended format (64-bit mantissa) for long double");
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "zuk needs IEEE single and double reals");

using Extended = long double;

// Widening is exact; these make the intent visible at the first operand.
constexpr Extended ext(float x) { return static_cast<Extended>(x); }
constexpr Extended ext(double x) { return static_cast<Extended>(x); }
constexpr Extended ext(int x) { return static_cast<Extended>(x); }
constexpr Extended ext(std::int64_t x) { return static_cast<Extended>(x); }

// Rounds to single without any check (underflow to a denormal or zero is
// silent by design).
inline float to_single(Extended x) { return static_cast<float>(x); }

// Rounds to single; a result beyond the single range (or a value that
// already was not finite) is a floating-point overflow, runtime error 205.
inline float to_single_checked(Extended x, ErrorPlace place) {
  float r = static_cast<float>(x);
  if (!std::isfinite(r)) raise_runtime_error(ERR_FLOAT_OVERFLOW, place);
  return r;
}

inline double to_double(Extended x) { return static_cast<double>(x); }

inline double to_double_checked(Extended x, ErrorPlace place) {
  double r = static_cast<double>(x);
  if (!std::isfinite(r)) raise_runtime_error(ERR_FLOAT_OVERFLOW, place);
  return r;
}

// Nearest integer, a half going to the even neighbour (the default
// round-to-nearest mode, which zuk never changes). rint, not nearbyint:
// the two differ only in the inexact flag, which nothing in zuk reads, and
// nearbyint saves and restores the whole x87 environment to keep it, a
// cost the frame step pays for every frame.
inline Extended round_half_even(Extended x) { return std::rint(x); }

// Round to the nearest integer (halves to even) and clamp into [lo, hi];
// used where a value is stored into a narrower integer that must saturate.
inline std::int64_t round_saturating(Extended x, std::int64_t lo, std::int64_t hi) {
  Extended r = round_half_even(x);
  if (!(r >= ext(lo))) return lo;  // also NaN
  if (r > ext(hi)) return hi;
  return static_cast<std::int64_t>(r);
}

// Extended constants, written with more digits than the format holds so the
// compiler rounds them once to the nearest extended value.
inline constexpr Extended PI_EXT = 3.14159265358979323846264338327950288L;
inline constexpr Extended TWO_PI_EXT = 6.28318530717958647692528676655900577L;

}  // namespace zuk
