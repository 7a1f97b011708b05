// The power with calibration: zukcore's subtract_calibration, then the
// fast form with its share of fallbacks.
#include "bench/micro_common.h"
#include "spectrum/fast_power.h"

namespace zuk::micro {
namespace {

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

void BM_fast_power_calibration(benchmark::State& state) {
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
  shares.report(state, state.iterations(), kinds);
}

}  // namespace

void register_power_benchmarks() { benchmark::RegisterBenchmark("BM_power_calibration", BM_power_calibration); }

// SSE2 only: it does not depend on the level.
void register_fast_power_benchmarks() {
  benchmark::RegisterBenchmark("BM_fast_power_calibration", BM_fast_power_calibration);
}

}  // namespace zuk::micro
