// Window and transform: zukcore's transform_frame, then the fast form at
// each SIMD level with its share of fallbacks.
#include <string>

#include "bench/micro_common.h"
#include "spectrum/fast_fft.h"

namespace zuk::micro {
namespace {

void BM_window_transform(benchmark::State& state) {
  Bench& b = bench_state();
  int p = 0;
  for (auto _ : state) {
    transform_frame(b.fft, b.reals[p], b.window, b.cursor.window_len);
    // Makes the compiler treat the transform's writes to memory as observed, so it cannot drop the
    // work being timed.
    benchmark::ClobberMemory();
    // Wraps from POSITIONS - 1 back to 0, so the time does not rest on a single entry of b.reals.
    p = (p + 1) % POSITIONS;
  }
  frames_counter(state);
}

void BM_fast_window_transform(benchmark::State& state, SimdLevel level) {
  // Set when the benchmark runs, not at registration: all levels are registered before the first
  // one runs.
  set_simd_level(level);
  Bench& b = bench_state();
  // Must exist before the loop, as it counts the fallbacks from its construction on.
  const FallbackShares shares;
  int p = 0;
  for (auto _ : state) {
    fast_transform_frame(b.fft, b.reals[p], b.window, b.cursor.window_len);
    benchmark::ClobberMemory();
    p = (p + 1) % POSITIONS;
  }
  frames_per_iteration(state, 1);
  const Fallback kinds[] = {Fallback::TRANSFORM};
  // One iteration transforms one frame, so the iteration count serves as the number of frames.
  shares.report(state, state.iterations(), kinds);
}

}  // namespace

void register_transform_benchmarks() { benchmark::RegisterBenchmark("BM_window_transform", BM_window_transform); }

void register_fast_transform_benchmarks(std::span<const SimdLevel> levels) {
  for (SimdLevel level : levels) {
    benchmark::RegisterBenchmark((std::string("BM_fast_window_transform/") + level_key(level)).c_str(),
                                 BM_fast_window_transform, level);
  }
}

}  // namespace zuk::micro
