// The moments: each axis with zukcore's moments_khz or moments_bark and
// finish_moments, then both axes in the fast forms, of two or four frames
// at once at each SIMD level and of one frame alone, with their share of
// fallbacks.
#include <string>

#include "bench/micro_common.h"
#include "spectrum/fast_moments.h"

namespace zuk::micro {
namespace {

void BM_moments_khz(benchmark::State& state) {
  Bench& b = bench_state();
  int p = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(finish_moments(moments_khz(b.spectra[p], b.range.lo_bin, b.range.hi_bin, b.tables)));
    p = (p + 1) % POSITIONS;
  }
  frames_counter(state);
}

void BM_moments_bark(benchmark::State& state) {
  Bench& b = bench_state();
  int p = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(finish_moments(moments_bark(b.spectra[p], b.range.lo_bin, b.range.hi_bin, b.tables)));
    p = (p + 1) % POSITIONS;
  }
  frames_counter(state);
}

// Both axes of two frames, as the analysis run pairs its loud frames.
void BM_fast_moments_pair(benchmark::State& state, SimdLevel level) {
  set_simd_level(level);
  Bench& b = bench_state();
  const FallbackShares shares;
  const int lo = b.range.lo_bin, hi = b.range.hi_bin;
  int p = 0;
  for (auto _ : state) {
    const PowerSpectrum& first = b.spectra[p];
    const PowerSpectrum& second = b.spectra[(p + 1) % POSITIONS];
    const FastRawMomentsPair pair = fast_raw_moments_pair(first, second, lo, hi, b.tables);
    benchmark::DoNotOptimize(settle_moments(pair.first, first, lo, hi, b.tables));
    benchmark::DoNotOptimize(settle_moments(pair.second, second, lo, hi, b.tables));
    p = (p + 2) % POSITIONS;
  }
  frames_per_iteration(state, 2);
  const Fallback kinds[] = {Fallback::MOMENTS_KHZ, Fallback::MOMENTS_BARK};
  shares.report(state, 2 * state.iterations(), kinds);
}

// Both axes of four frames at once.
void BM_fast_moments_quad(benchmark::State& state, SimdLevel level) {
  set_simd_level(level);
  Bench& b = bench_state();
  const FallbackShares shares;
  const int lo = b.range.lo_bin, hi = b.range.hi_bin;
  int p = 0;
  for (auto _ : state) {
    const PowerSpectrum* const four[4] = {&b.spectra[p], &b.spectra[(p + 1) % POSITIONS],
                                          &b.spectra[(p + 2) % POSITIONS], &b.spectra[(p + 3) % POSITIONS]};
    const FastRawMomentsQuad quad = fast_raw_moments_quad(four, lo, hi, b.tables);
    for (int f = 0; f < 4; ++f) benchmark::DoNotOptimize(settle_moments(quad.frames[f], *four[f], lo, hi, b.tables));
    p = (p + 4) % POSITIONS;
  }
  frames_per_iteration(state, 4);
  const Fallback kinds[] = {Fallback::MOMENTS_KHZ, Fallback::MOMENTS_BARK};
  shares.report(state, 4 * state.iterations(), kinds);
}

// Both axes of one frame alone, as a frame without a loud partner has them.
void BM_fast_moments_single(benchmark::State& state) {
  Bench& b = bench_state();
  const FallbackShares shares;
  int p = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fast_moments(b.spectra[p], b.range.lo_bin, b.range.hi_bin, b.tables));
    p = (p + 1) % POSITIONS;
  }
  frames_per_iteration(state, 1);
  const Fallback kinds[] = {Fallback::MOMENTS_KHZ, Fallback::MOMENTS_BARK};
  shares.report(state, state.iterations(), kinds);
}

}  // namespace

void register_moments_benchmarks() {
  benchmark::RegisterBenchmark("BM_moments_khz", BM_moments_khz);
  benchmark::RegisterBenchmark("BM_moments_bark", BM_moments_bark);
}

// The single frame's moments are single-lane: they do not depend on the level.
void register_fast_moments_benchmarks(std::span<const SimdLevel> levels) {
  for (SimdLevel level : levels) {
    benchmark::RegisterBenchmark((std::string("BM_fast_moments_pair/") + level_key(level)).c_str(),
                                 BM_fast_moments_pair, level);
    benchmark::RegisterBenchmark((std::string("BM_fast_moments_quad/") + level_key(level)).c_str(),
                                 BM_fast_moments_quad, level);
  }
  benchmark::RegisterBenchmark("BM_fast_moments_single", BM_fast_moments_single);
}

}  // namespace zuk::micro
