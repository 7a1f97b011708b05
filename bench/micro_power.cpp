// The power with calibration: zukcore's subtract_calibration, then the
// fast form with its share of fallbacks.
#include <string>

#include "bench/micro_common.h"
#include "spectrum/fast_power.h"

namespace zuk::micro {
namespace {

// Reads the transforms stored by the constructor, so no FFT is timed here. The result overwrites
// the scratch b.spectrum and leaves spectra[p], the input of the moments benchmarks, untouched.
void BM_power_calibration(benchmark::State& state) {
  Bench& b = bench_state();
  int p = 0;
  for (auto _ : state) {
    subtract_calibration(b.transformed[p], b.tables.cal_spectrum, b.spectrum);
    benchmark::ClobberMemory();
    p = (p + 1) % POSITIONS;
  }
  frames_counter(state);
}

void BM_fast_power_calibration(benchmark::State& state, SimdLevel level) {
  // Set before the timed loop, so that choosing the level costs no measured time.
  set_simd_level(level);
  Bench& b = bench_state();
  const FallbackShares shares;
  int p = 0;
  for (auto _ : state) {
    fast_subtract_calibration(b.transformed[p], b.tables.cal_spectrum, b.spectrum);
    benchmark::ClobberMemory();
    p = (p + 1) % POSITIONS;
  }
  frames_per_iteration(state, 1);
  const Fallback kinds[] = {Fallback::POWER};
  // One frame per iteration makes the iteration count the divisor: 5 fallbacks in 1000 iterations
  // give 0.005.
  shares.report(state, state.iterations(), kinds);
}

}  // namespace

void register_power_benchmarks() { benchmark::RegisterBenchmark("BM_power_calibration", BM_power_calibration); }

// Registers one variant per given level, in the order of the span.
void register_fast_power_benchmarks(std::span<const SimdLevel> levels) {
  for (SimdLevel level : levels) {
    benchmark::RegisterBenchmark((std::string("BM_fast_power_calibration/") + level_key(level)).c_str(),
                                 BM_fast_power_calibration, level);
  }
}

}  // namespace zuk::micro
