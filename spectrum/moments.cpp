/*
 * Reduces a weighted range of bins to a centroid and central moments, then to spread and shape
 * figures. The kHz and Bark versions share one routine and differ only in the axis table and the
 * weight of a bin. finish_moments takes the raw result of either. The passes depend on each
 * other's rounded singles, so their order and rounding decide the last bits.
 */
#include "spectrum/moments.h"

#include "core/precision.h"

namespace zuk {
namespace {

// The moments of weights v[lo..hi] at axis values x[lo..hi]. WeightOf(i)
// gives the raw weight of bin i in extended precision (not yet rounded).
template <int Log2, typename WeightOf>
RawMoments moments_on_axis(const float* x, int lo, int hi, WeightOf weight_of) {
  RawMoments r;
  if (lo > hi) return r;
  float w[TransformSizes<Log2>::BIN_TABLE_SIZE];

  // The weight enters unrounded, so a Bark product is rounded only together with the running sum.
  float sum = 0;
  for (int i = lo; i <= hi; ++i) sum = to_single_checked(weight_of(i) + sum, site::MOMENTS);
  // Weights that cancel (or are all 0) leave no distribution to describe.
  if (sum == 0) return r;
  // Weights of powers 1 and 3 become 0.25 and 0.75; at axis values 2 and 4 they give m1 = 3.5, m2
  // = 0.75, m3 = -0.75 and m4 = 1.3125.
  for (int i = lo; i <= hi; ++i) w[i] = to_single_checked(weight_of(i) / sum, site::MOMENTS);

  float m1 = 0;
  for (int i = lo; i <= hi; ++i) m1 = to_single_checked(ext(x[i]) * w[i] + m1, site::MOMENTS);

  float m2 = 0, m3 = 0, m4 = 0;
  for (int i = lo; i <= hi; ++i) {
    const float d = to_single_checked(ext(x[i]) - m1, site::MOMENTS);
    // t goes through d^2, d^3 and d^4, each made from the rounded one before.
    float t = to_single_checked(ext(d) * d, site::MOMENTS);
    m2 = to_single_checked(ext(t) * w[i] + m2, site::MOMENTS);
    t = to_single_checked(ext(t) * d, site::MOMENTS);
    m3 = to_single_checked(ext(t) * w[i] + m3, site::MOMENTS);
    t = to_single_checked(ext(t) * d, site::MOMENTS);
    m4 = to_single_checked(ext(t) * w[i] + m4, site::MOMENTS);
  }
  r.m1 = m1;
  r.m2 = m2;
  r.m3 = m3;
  r.m4 = m4;
  return r;
}

}  // namespace

template <int Log2>
RawMoments moments_khz(const PowerSpectrumOf<Log2>& spectrum, int lo, int hi, const BinTablesOf<Log2>& tables) {
  return moments_on_axis<Log2>(tables.bin_khz, lo, hi, [&](int i) { return ext(spectrum.power[i]); });
}

template <int Log2>
RawMoments moments_bark(const PowerSpectrumOf<Log2>& spectrum, int lo, int hi, const BinTablesOf<Log2>& tables) {
  return moments_on_axis<Log2>(tables.bin_bark, lo, hi,
                               [&](int i) { return ext(spectrum.power[i]) * tables.bin_bark_step[i]; });
}

MomentSet finish_moments(const RawMoments& raw) {
  MomentSet m;
  m.centroid = raw.m1;
  // Negative weights can make m2 negative, so this guards the root as well as the divisions.
  // Skewness divides by the cube of the already rounded sd, kurtosis by m2 squared. From m2 =
  // 0.75, m3 = -0.75 and m4 = 1.3125 come sd 0.866, skewness -1.155 and kurtosis -0.667.
  if (raw.m2 > 0) {
    m.sd = to_single_checked(std::sqrt(ext(raw.m2)), site::FINISH_MOMENTS);
    m.skewness = to_single_checked(ext(raw.m3) / (ext(m.sd) * m.sd * m.sd), site::FINISH_MOMENTS);
    m.kurtosis = to_single_checked(ext(raw.m4) / (ext(raw.m2) * raw.m2) - 3, site::FINISH_MOMENTS);
  }
  return m;
}

template RawMoments moments_khz(const PowerSpectrumOf<10>&, int, int, const BinTablesOf<10>&);
template RawMoments moments_khz(const PowerSpectrumOf<11>&, int, int, const BinTablesOf<11>&);
template RawMoments moments_khz(const PowerSpectrumOf<12>&, int, int, const BinTablesOf<12>&);
template RawMoments moments_bark(const PowerSpectrumOf<10>&, int, int, const BinTablesOf<10>&);
template RawMoments moments_bark(const PowerSpectrumOf<11>&, int, int, const BinTablesOf<11>&);
template RawMoments moments_bark(const PowerSpectrumOf<12>&, int, int, const BinTablesOf<12>&);

}  // namespace zuk
