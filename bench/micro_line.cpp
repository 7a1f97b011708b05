// One result line: written with TextOutput as the plain functions do it,
// then built by ResultLine as the analysis run builds it, with the
// reference and the fast number writer (the latter's fallbacks counted as
// values per frame).
#include <string>

#include "bench/micro_common.h"
#include "runs/pieces.h"
#include "runs/result_line.h"

namespace zuk::micro {
namespace {

// One result line as the analysis run writes it.
void put_line(TextOutput& out, double nominal_ms, float level, const MomentSet& khz, const MomentSet& bark,
              const std::string& sname) {
  out.put_real(nominal_ms, 0, 0);
  out.put('\t');
  out.put_real(level, 0, 1);
  for (const MomentSet* m : {&khz, &bark}) {
    for (float value : {m->centroid, m->sd, m->skewness, m->kurtosis}) {
      out.put('\t');
      out.put_real(value, 0, 3);
    }
  }
  out.put(" t=");
  out.put_real(nominal_ms, 3, 0);
  out.put(' ');
  out.put(sname);
  out.end_line();
}

void BM_result_line(benchmark::State& state) {
  Bench& b = bench_state();
  static NullOutput null;
  double nominal_ms = 10;
  int p = 0;
  for (auto _ : state) {
    put_line(null.out, nominal_ms, b.level[p], b.khz[p], b.bark[p], b.settings.sname);
    nominal_ms += 10;
    p = (p + 1) % POSITIONS;
  }
  frames_counter(state);
}

// One loud frame's line as the analysis run builds it, then written.
template <class Pieces>
void BM_line(benchmark::State& state) {
  Bench& b = bench_state();
  static NullOutput null;
  static ResultLine<Pieces> line;
  const FallbackShares shares;
  double nominal_ms = 10;
  int p = 0;
  for (auto _ : state) {
    null.out.put(line.loud(nominal_ms, b.level[p], FrameMoments{b.khz[p], b.bark[p]}, b.settings));
    null.out.end_line();
    nominal_ms += 10;
    p = (p + 1) % POSITIONS;
  }
  frames_per_iteration(state, 1);
  const Fallback kinds[] = {Fallback::NUMBER_TEXT};
  shares.report(state, state.iterations(), kinds);
}

}  // namespace

void register_line_benchmarks() { benchmark::RegisterBenchmark("BM_result_line", BM_result_line); }

void register_fast_line_benchmarks() {
  benchmark::RegisterBenchmark("BM_reference_line", BM_line<ReferencePieces>);
  benchmark::RegisterBenchmark("BM_fast_line", BM_line<FastPieces>);
}

}  // namespace zuk::micro
