// The first four moments of a power spectrum over a bin range, on the kHz
// axis (bin powers as weights) and on the Bark axis (bin power times Bark
// width as weights). Single reals throughout, rounded after every step.
#pragma once

#include "spectrum/bin_tables.h"
#include "spectrum/power.h"

namespace zuk {

struct MomentSet {
  float centroid = 0;
  float sd = 0;
  float skewness = 0;
  float kurtosis = 0;  // excess kurtosis
};

// Both sets of a frame.
struct FrameMoments {
  MomentSet khz;
  MomentSet bark;
};

// Centroid m1 and central moments m2, m3, m4.
struct RawMoments {
  float m1 = 0, m2 = 0, m3 = 0, m4 = 0;
};

// Over bins lo..hi in increasing order. An empty range (lo > hi), and a
// range whose weights sum to exactly 0, give four zeros. A value beyond the
// single range is runtime error 205. Negative weights count with their sign.
// For the transforms of 2^10 to 2^FFT_LOG2_MAX points.
template <int Log2>
RawMoments moments_khz(const PowerSpectrumOf<Log2>& spectrum, int lo, int hi, const BinTablesOf<Log2>& tables);
template <int Log2>
RawMoments moments_bark(const PowerSpectrumOf<Log2>& spectrum, int lo, int hi, const BinTablesOf<Log2>& tables);

// sd, skewness and excess kurtosis from the central moments; all three are
// 0 when m2 is not positive. The centroid passes through.
MomentSet finish_moments(const RawMoments& raw);

}  // namespace zuk
