// The level and spectral moments of one frame computed here, all in long
// double and by the plainest means: the pre-emphasised, scaled frame, a
// Hamming window at half-sample offsets, a direct DFT of the transform's
// length (no FFT), the calibration spectrum subtracted, the warped
// frequency and Bark axes, and weighted moments over the bin range.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace zuk::reference {

using Real = long double;
inline constexpr Real PI = std::numbers::pi_v<long double>;

struct Moments {
  Real centroid = 0, sd = 0, skewness = 0, kurtosis = 0;
};

// The warp of low frequencies (kHz) that both axes use.
inline Real warped(Real f) {
  if (f < 0.15L) return 0.15L;
  if (f < 0.2L) return 0.8L * f + 0.03L;
  if (f < 0.25L) return 1.2L * f - 0.05L;
  return f;
}

inline Real bark(Real f) { return 13.0L * atanl(0.76L * f) + 3.5L * atanl((f / 7.5L) * (f / 7.5L)); }

inline Moments weighted_moments(const std::vector<Real>& x, const std::vector<Real>& v, int lo, int hi) {
  Moments m;
  Real sum = 0, first = 0;
  for (int i = lo; i <= hi; ++i) {
    sum += v[i];
    first += v[i] * x[i];
  }
  if (lo > hi || sum == 0) return m;
  m.centroid = first / sum;
  Real m2 = 0, m3 = 0, m4 = 0;
  for (int i = lo; i <= hi; ++i) {
    const Real d = x[i] - m.centroid;
    m2 += v[i] * d * d / sum;
    m3 += v[i] * d * d * d / sum;
    m4 += v[i] * d * d * d * d / sum;
  }
  if (m2 <= 0) return m;
  m.sd = sqrtl(m2);
  m.skewness = m3 / (m.sd * m.sd * m.sd);
  m.kurtosis = m4 / (m2 * m2) - 3;
  return m;
}

struct FrameSetup {
  int fft_size = 1024;
  Real preemphasis = 1;  // y[t] = x[t] - preemphasis * x[t - 1]
  Real scale = 1;        // the amplitude of one sample unit
  Real sample_ms = 0.125;
  int lo_bin = 1, hi_bin = 511;  // the moments' bins
  std::vector<Real> cal;         // subtracted from the bin powers; empty: none
  bool cal_floor = false;        // negative powers count as 0
};

struct Reference {
  Real level = 0;
  Moments khz, bark_axis;
  std::vector<Real> power;  // bins 0..fft_size / 2, after the calibration

  // The eight moments in the order of a result line's fields after the level.
  std::array<Real, 8> line_values() const {
    return {khz.centroid,       khz.sd,       khz.skewness,       khz.kurtosis,
            bark_axis.centroid, bark_axis.sd, bark_axis.skewness, bark_axis.kurtosis};
  }
};

// The reference for the frame whose first sample is stream sample `first`
// (counted from 1; the sample before it is first - 1), n samples long.
inline Reference reference_frame(const std::vector<std::int16_t>& s, std::size_t first, int n,
                                 const FrameSetup& setup) {
  Reference r;
  const auto at = [&](std::size_t sample) { return static_cast<Real>(s[sample - 1]); };
  const int size = setup.fft_size, bins = size / 2;
  const Real amp = sqrtl(2.0L) * setup.scale;

  Real squares = 0;
  for (int t = 0; t < n; ++t) squares += at(first + t) * at(first + t);
  r.level = 10.0L * log10l(amp * amp * squares / n);

  std::vector<Real> y(static_cast<std::size_t>(size), 0.0L);
  for (int t = 0; t < n; ++t) {
    const Real emphasised = (at(first + t) - setup.preemphasis * at(first + t - 1)) * amp;
    const Real w = (0.54L - 0.46L * cosl(2 * PI * (t + 0.5L) / n)) / (0.54L * n);
    y[static_cast<std::size_t>(t)] = emphasised * w;
  }
  std::vector<Real> c(static_cast<std::size_t>(size)), sn(static_cast<std::size_t>(size));
  for (int m = 0; m < size; ++m) {
    c[static_cast<std::size_t>(m)] = cosl(2 * PI * m / size);
    sn[static_cast<std::size_t>(m)] = sinl(2 * PI * m / size);
  }
  const auto count = static_cast<std::size_t>(bins + 1);
  std::vector<Real> khz(count), barks(count), bark_weight(count, 0.0L);
  r.power.assign(count, 0.0L);
  for (int k = 0; k <= bins; ++k) {
    Real re = 0, im = 0;
    for (int t = 0; t < n; ++t) {
      const auto m = static_cast<std::size_t>((static_cast<long>(t) * k) % size);
      re += y[static_cast<std::size_t>(t)] * c[m];
      im -= y[static_cast<std::size_t>(t)] * sn[m];
    }
    const auto i = static_cast<std::size_t>(k);
    r.power[i] = re * re + im * im - (setup.cal.empty() ? 0 : setup.cal[i]);
    if (setup.cal_floor && r.power[i] < 0) r.power[i] = 0;
    khz[i] = warped((k * 0.5L) / (bins * setup.sample_ms));
    barks[i] = bark(khz[i]);
  }
  for (std::size_t k = 1; k < count; ++k) bark_weight[k] = r.power[k] * (barks[k] - barks[k - 1]);
  r.khz = weighted_moments(khz, r.power, setup.lo_bin, setup.hi_bin);
  r.bark_axis = weighted_moments(barks, bark_weight, setup.lo_bin, setup.hi_bin);
  return r;
}

}  // namespace zuk::reference
