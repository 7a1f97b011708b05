// Pre-emphasis with the frame's level, and the frame step: zukcore's plain
// functions, then the fast forms with their share of fallbacks.
#include <string>

#include "bench/micro_common.h"
#include "signal/fast_level.h"
#include "signal/frame_level.h"

namespace zuk::micro {
namespace {

// Times both functions on the same samples, taking a different position each iteration and
// wrapping after the last. The output goes to the scratch b.frame, not to reals[p], so the
// prepared inputs stay as the constructor left them.
void BM_preemphasis_level(benchmark::State& state) {
  Bench& b = bench_state();
  int p = 0;
  for (auto _ : state) {
    const SampleBuffer& buffer = b.buffers[b.buffer_of[p]];
    preemphasize(buffer, b.first_index[p], b.cursor.window_len, b.settings.amp_factor, b.frame);
    benchmark::DoNotOptimize(frame_level_db(buffer, b.first_index[p], b.cursor.window_len, b.single_amp));
    // Makes the compiler treat the writes to b.frame as observed; without it they could be dropped
    // as dead stores.
    benchmark::ClobberMemory();
    p = (p + 1) % POSITIONS;
  }
  frames_counter(state);
}

void BM_frame_step(benchmark::State& state) {
  Bench& b = bench_state();
  static FrameCursor cursor;  // where the run keeps it: not on the stack
  // Restarts from the shared cursor on each call, as the library may call this function several
  // times while it settles the iteration count.
  cursor = b.cursor;
  for (auto _ : state) {
    next_frame(cursor, b.settings);
    benchmark::DoNotOptimize(cursor.first_index);
  }
  frames_counter(state);
}

void BM_fast_preemphasis_level(benchmark::State& state, SimdLevel level) {
  set_simd_level(level);
  Bench& b = bench_state();
  // Snapshots the counts after bench_state(), so fallbacks from before this point, including other
  // benchmarks', stay out of the share.
  const FallbackShares shares;
  int p = 0;
  for (auto _ : state) {
    const SampleBuffer& buffer = b.buffers[b.buffer_of[p]];
    fast_preemphasize(buffer, b.first_index[p], b.cursor.window_len, b.settings.amp_factor, b.frame);
    benchmark::DoNotOptimize(fast_frame_level_db(buffer, b.first_index[p], b.cursor.window_len, b.single_amp));
    benchmark::ClobberMemory();
    p = (p + 1) % POSITIONS;
  }
  frames_per_iteration(state, 1);
  const Fallback kinds[] = {Fallback::PREEMPHASIS};
  shares.report(state, state.iterations(), kinds);
}

}  // namespace

void register_framing_benchmarks() {
  benchmark::RegisterBenchmark("BM_preemphasis_level", BM_preemphasis_level);
  benchmark::RegisterBenchmark("BM_frame_step", BM_frame_step);
}

void register_fast_framing_benchmarks(std::span<const SimdLevel> levels) {
  for (SimdLevel level : levels) {
    // The level is passed on to the benchmark function as its second argument, and also ends the
    // name, which keeps the variants apart in the report.
    benchmark::RegisterBenchmark((std::string("BM_fast_preemphasis_level/") + level_key(level)).c_str(),
                                 BM_fast_preemphasis_level, level);
  }
}

}  // namespace zuk::micro
