// Micro-benchmarks of zuk's per-frame work, one benchmark per piece of a
// loud frame, each iteration one frame (for the moment pair two, for a
// whole run all of its frames: the counter frames_per_iteration says), so
// the time per frame is the iteration's time over that count. First
// zukcore's plain functions for each piece (preemphasize, transform_frame,
// subtract_calibration, moments_khz, ...) and a whole loud frame made of
// them in the analysis run's order; then the fast forms zuk runs, at each
// SIMD level the processor has, with the share of frames each hands to its
// reference (counters fallback_<piece>); then whole analysis runs
// in-process, fast and reference, on the typical input and on inputs built
// to defeat the fast path's error bounds.
//
// The benchmarks live in a file for each piece (micro_framing.cpp,
// micro_transform.cpp, micro_power.cpp, micro_moments.cpp, micro_line.cpp,
// micro_whole.cpp) with their shared state in micro_common.h; this file
// registers them, in the order bench_report.py reports them.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/micro_common.h"

int main(int argc, char** argv) {
  using namespace zuk::micro;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  register_framing_benchmarks();
  register_transform_benchmarks();
  register_power_benchmarks();
  register_moments_benchmarks();
  register_line_benchmarks();
  register_whole_frame_benchmark();
  const std::vector<zuk::SimdLevel> levels = supported_levels();
  register_fast_framing_benchmarks(levels);
  register_fast_transform_benchmarks(levels);
  register_fast_power_benchmarks(levels);
  register_fast_moments_benchmarks(levels);
  register_fast_line_benchmarks();
  register_run_benchmarks(levels);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
