// The real FFT of a windowed frame and the power of its bins: zuk's of
// 1024 points, and for zuk-run's own runs the same transform of 2048 and
// 4096 (instantiated in the .cpp).
//
// The arithmetic is fixed to the operation: butterflies in single reals,
// twiddle factors in double reals by recurrence from one cosine and one
// sine per stage, every expression evaluated in extended precision and
// rounded once where it is stored.
#pragma once

#include <cstdint>

#include "core/frame_reals.h"
#include "core/precision.h"
#include "core/sizes.h"
#include "spectrum/window.h"

namespace zuk {

// BIN_TABLE_SIZE (513 for zuk's) complex values (re, im) of single reals.
// As input, single reals 0..FFT_SIZE - 1 hold the real sequence; as
// output, complex value k holds X[k].
template <int Log2>
struct FftBufferOf {
  float v[2 * TransformSizes<Log2>::BIN_TABLE_SIZE];

  float& re(int k) { return v[2 * k]; }
  float& im(int k) { return v[2 * k + 1]; }
  float re(int k) const { return v[2 * k]; }
  float im(int k) const { return v[2 * k + 1]; }
};

using FftBuffer = FftBufferOf<FFT_LOG2>;

// One step of the twiddle recurrence (wr, wi) <- (wr, wi) * (cs, sn), both
// parts from the old values, each stored as a double. Every twiddle of the
// transforms comes from it, so all implementations agree bit for bit.
inline void rotate_twiddle(double& wr, double& wi, double cs, double sn) {
  const double next_wr = to_double(ext(wr) * cs - ext(wi) * sn);
  wi = to_double(ext(wr) * sn + ext(wi) * cs);
  wr = next_wr;
}

// One butterfly of complex_fft: values p and q of a stage and the twiddle
// (wr, wi) of its index. It reads only its own two values and writes only
// them, so a stage is its butterflies in any order, each a function of the
// values the stage before stored; the fast transform's exact fallback
// (spectrum/fast_fft.cpp) recomputes single butterflies by this very
// function.
struct ButterflyOut {
  float re_p, im_p, re_q, im_q;
};

inline ButterflyOut butterfly(float re_p, float im_p, float re_q, float im_q, double wr, double wi) {
  const float tr = to_single(ext(re_q) * wr - ext(im_q) * wi);
  const float ti = to_single(ext(im_q) * wr + ext(re_q) * wi);
  return {to_single(ext(re_p) + tr), to_single(ext(im_p) + ti), to_single(ext(re_p) - tr), to_single(ext(im_p) - ti)};
}

// One step k of real_fft's unpacking pass: complex values a = Z[k] and
// b = Z[n - k] of the inner transform and the twiddle of k give the new
// values k (re_k, im_k) and n - k (re_far, im_far). Like a butterfly it reads
// and writes only its own two values.
struct UnpackedPair {
  float re_k, im_k, re_far, im_far;
};

inline UnpackedPair unpack_step(float a_re, float a_im, float b_re, float b_im, double wr, double wi) {
  const float h1r = to_single(0.5L * (ext(a_re) + b_re));
  const float h1i = to_single(0.5L * (ext(a_im) - b_im));
  const float h2r = to_single(0.5L * (ext(a_im) + b_im));
  const float h2i = to_single(0.5L * (ext(b_re) - a_re));
  const float tr = to_single(ext(h2r) * wr - ext(h2i) * wi);
  const float ti = to_single(ext(h2i) * wr + ext(h2r) * wi);
  return {to_single(ext(h1r) + tr), to_single(ext(h1i) + ti), to_single(ext(h1r) - tr), to_single(ext(ti) - h1i)};
}

// The reversed counter of the bit-reversal permutation of count positions:
// the value after r.
inline int next_reversed(int r, int count) {
  int h = count / 2;
  while (h <= r) {
    r -= h;
    h /= 2;
  }
  return r + h;
}

// Sets single reals 0..2^e - 1 to 0.
template <int Log2>
void zero_fill(FftBufferOf<Log2>& buffer, int e);

// In-place radix-2 decimation-in-time transform of complex values
// 0..2^e - 1: bit-reversed input order first, negative exponent, no scaling.
template <int Log2>
void complex_fft(FftBufferOf<Log2>& buffer, int e);

// In-place transform of the 2^e reals in single reals 0..2^e - 1; the
// result is complex values 0..2^(e-1), with im of the two edge bins 0.
template <int Log2>
void real_fft(FftBufferOf<Log2>& buffer, int e);

// zero_fill, the first n frame reals times the window, real_fft, all of
// 2^Log2 points.
template <int Log2>
void transform_frame(FftBufferOf<Log2>& buffer, const FrameRealsOf<Log2>& reals, const WindowTableOf<Log2>& window,
                     int n);

// re^2 + im^2 of complex value k in extended precision.
template <int Log2>
Extended bin_power(const FftBufferOf<Log2>& buffer, int k) {
  return ext(buffer.re(k)) * buffer.re(k) + ext(buffer.im(k)) * buffer.im(k);
}

}  // namespace zuk
