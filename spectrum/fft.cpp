/*
 * Turns a frame of windowed real samples into its spectrum, in place in one buffer.
 * transform_frame clears the buffer, writes the samples and calls real_fft, which treats them as
 * half as many complex values, runs complex_fft on those and then separates the result into the
 * bins of the real signal.
 */
#include "spectrum/fft.h"

#include <utility>

namespace zuk {

// Here e counts single floats, whereas in complex_fft it counts complex values, two floats each.
template <int Log2>
void zero_fill(FftBufferOf<Log2>& buffer, int e) {
  const int count = power_of_two(e);
  for (int i = 0; i < count; ++i) buffer.v[i] = 0;
}

template <int Log2>
void complex_fft(FftBufferOf<Log2>& buffer, int e) {
  const int count = power_of_two(e);

  // Bit reversal by a reversed counter.
  int r = 0;
  // The last index is its own reversal, so the loop can stop before it.
  for (int i = 0; i <= count - 2; ++i) {
    // Swapping only when i < r exchanges each pair once; with count 8, 1 and 4 swap at i = 1 and
    // are left alone at i = 4.
    if (i < r) {
      std::swap(buffer.re(i), buffer.re(r));
      std::swap(buffer.im(i), buffer.im(r));
    }
    r = next_reversed(r, count);
  }

  double theta = to_double(TWO_PI_EXT);
  int le = 1;
  for (int stage = 1; stage <= e; ++stage) {
    const int le2 = le;
    le *= 2;
    // Halved before use: stage 1 turns by pi, stage 2 by pi/2.
    theta = to_double(ext(theta) / 2);
    double wr = 1, wi = 0;
    const double cs = to_double(std::cos(ext(theta)));
    const double sn = to_double(-std::sin(ext(theta)));
    for (int u = 0; u < le2; ++u) {
      for (int p = u; p < count; p += le) {
        const int q = p + le2;
        const ButterflyOut out = butterfly(buffer.re(p), buffer.im(p), buffer.re(q), buffer.im(q), wr, wi);
        buffer.re(q) = out.re_q;
        buffer.im(q) = out.im_q;
        buffer.re(p) = out.re_p;
        buffer.im(p) = out.im_p;
      }
      rotate_twiddle(wr, wi, cs, sn);
    }
  }
}

template <int Log2>
void real_fft(FftBufferOf<Log2>& buffer, int e) {
  const int n = power_of_two(e - 1);
  const int half = n / 2;
  complex_fft(buffer, e - 1);

  // Both parts are saved first because re(0) is overwritten below. Bin n lies past the 2^e input
  // floats, so the buffer needs room for n + 1 complex values.
  const float a = buffer.re(0), b = buffer.im(0);
  buffer.re(n) = to_single(ext(a) - b);
  buffer.im(n) = 0;
  buffer.re(0) = to_single(ext(a) + b);
  buffer.im(0) = 0;

  double wr = 1, wi = 0;
  const double cs = to_double(std::cos(PI_EXT / n));
  const double sn = to_double(-std::sin(PI_EXT / n));
  for (int k = 1; k <= half; ++k) {
    // Rotated before use, since k starts at 1 and bin 0 is already done.
    rotate_twiddle(wr, wi, cs, sn);
    const UnpackedPair out = unpack_step(buffer.re(k), buffer.im(k), buffer.re(n - k), buffer.im(n - k), wr, wi);
    buffer.re(k) = out.re_k;
    buffer.im(k) = out.im_k;
    // At k = half both are complex value half; this second write stands.
    buffer.re(n - k) = out.re_far;
    buffer.im(n - k) = out.im_far;
  }
}

template <int Log2>
void transform_frame(FftBufferOf<Log2>& buffer, const FrameRealsOf<Log2>& reals, const WindowTableOf<Log2>& window,
                     int n) {
  // Samples from n up to 2^Log2 stay zero, padding a short frame.
  zero_fill(buffer, Log2);
  for (int i = 0; i < n; ++i) buffer.v[i] = to_single(ext(reals.values[i]) * window.w[i]);
  real_fft(buffer, Log2);
}

template void zero_fill(FftBufferOf<10>&, int);
template void zero_fill(FftBufferOf<11>&, int);
template void zero_fill(FftBufferOf<12>&, int);
template void complex_fft(FftBufferOf<10>&, int);
template void complex_fft(FftBufferOf<11>&, int);
template void complex_fft(FftBufferOf<12>&, int);
template void real_fft(FftBufferOf<10>&, int);
template void real_fft(FftBufferOf<11>&, int);
template void real_fft(FftBufferOf<12>&, int);
template void transform_frame(FftBufferOf<10>&, const FrameRealsOf<10>&, const WindowTableOf<10>&, int);
template void transform_frame(FftBufferOf<11>&, const FrameRealsOf<11>&, const WindowTableOf<11>&, int);
template void transform_frame(FftBufferOf<12>&, const FrameRealsOf<12>&, const WindowTableOf<12>&, int);

}  // namespace zuk
