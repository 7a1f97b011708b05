// The whole of the work: a loud frame made of zukcore's plain functions in
// the analysis run's order (the figure compared with the floor), and whole
// analysis runs in-process, fast at each SIMD level and reference, on the
// typical noise and on inputs built to defeat the fast path's error
// bounds; for a run, one iteration is all of its frames.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench/hard_inputs.h"
#include "bench/micro_common.h"
#include "runs/analysis_run.h"
#include "runs/pieces.h"
#include "signal/frame_level.h"
#include "signal/sample_source.h"

namespace zuk::micro {
namespace {

// Everything a loud frame costs, in the analysis run's order.
void BM_whole_loud_frame(benchmark::State& state) {
  Bench& b = bench_state();
  static NullOutput null;
  const int n = b.cursor.window_len;
  for (auto _ : state) {
    const SampleBuffer& buffer = b.buffers[b.current];
    preemphasize(buffer, b.cursor.first_index, n, b.settings.amp_factor, b.frame);
    null.out.put_real(b.cursor.nominal_ms, 0, 0);
    const float level = frame_level_db(buffer, b.cursor.first_index, n, b.single_amp);
    null.out.put('\t');
    null.out.put_real(level, 0, 1);
    transform_frame(b.fft, b.frame, b.window, n);
    subtract_calibration(b.fft, b.tables.cal_spectrum, b.spectrum);
    for (const MomentSet& m : {finish_moments(moments_khz(b.spectrum, b.range.lo_bin, b.range.hi_bin, b.tables)),
                               finish_moments(moments_bark(b.spectrum, b.range.lo_bin, b.range.hi_bin, b.tables))}) {
      for (float value : {m.centroid, m.sd, m.skewness, m.kurtosis}) {
        null.out.put('\t');
        null.out.put_real(value, 0, 3);
      }
    }
    null.out.put(" t=");
    null.out.put_real(b.cursor.nominal_ms, 3, 0);
    null.out.put(' ');
    null.out.put(b.settings.sname);
    null.out.end_line();
    next_frame(b.cursor, b.settings);
    b.keep_in_buffer();
  }
  frames_counter(state);
}

constexpr Fallback RUN_FALLBACKS[] = {Fallback::PREEMPHASIS, Fallback::TRANSFORM,    Fallback::POWER,
                                      Fallback::MOMENTS_KHZ, Fallback::MOMENTS_BARK, Fallback::NUMBER_TEXT};

constexpr int RUN_SECONDS = 10;

// The frames a run hands over; the lines are built by the run itself.
class CountingSink final : public AnalysisSink {
 public:
  void frame(const AnalysisFrame& f) override {
    ++frames;
    loud += f.loud ? 1 : 0;
    benchmark::DoNotOptimize(f.line.data());
  }
  std::int64_t frames = 0;
  std::int64_t loud = 0;
};

std::vector<std::uint8_t> as_bytes(std::span<const std::int16_t> samples) {
  std::vector<std::uint8_t> bytes(2 * samples.size());
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

std::uint64_t run_fallbacks(const Settings& s, std::span<const std::uint8_t> bytes, std::int64_t& frames) {
  const FallbackShares shares;
  MemorySampleSource source(bytes);
  CountingSink sink;
  run_analysis_with<FastPieces>(s, source, sink);
  frames = sink.frames;
  std::uint64_t total = 0;
  for (Fallback kind : RUN_FALLBACKS) total += shares.since(kind);
  return total;
}

// The search for values on rounding boundaries: many short candidates of
// small integer patterns, run through the fast path; the RUN_SECONDS
// input is made of the quarter-seconds with the most fallbacks per frame.
std::vector<std::uint8_t> searched_boundary_input(const Settings& s) {
  constexpr int CANDIDATES = 4000;
  constexpr int PIECE_SAMPLES = bench::NOISE_RATE_HZ / 4;
  constexpr int KEPT = 4 * RUN_SECONDS;
  struct Scored {
    double per_frame;
    std::uint64_t seed;
  };
  std::vector<Scored> scored;
  std::vector<std::int16_t> piece(PIECE_SAMPLES);
  for (std::uint64_t seed = 0; seed < CANDIDATES; ++seed) {
    bench::fill_small_pattern(seed, piece);
    std::int64_t frames = 0;
    const std::uint64_t fallbacks = run_fallbacks(s, as_bytes(piece), frames);
    scored.push_back({frames > 0 ? static_cast<double>(fallbacks) / static_cast<double>(frames) : 0.0, seed});
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const Scored& a, const Scored& b) { return a.per_frame > b.per_frame; });
  std::vector<std::int16_t> samples;
  for (int i = 0; i < KEPT; ++i) {
    bench::fill_small_pattern(scored[static_cast<std::size_t>(i)].seed, piece);
    samples.insert(samples.end(), piece.begin(), piece.end());
  }
  return as_bytes(samples);
}

enum class RunInput { NOISE, CLIPPED_SQUARES, BIN_CENTRE_TONES, SILENT_TICKS, BOUNDARY_SEARCH };
constexpr RunInput RUN_INPUTS[] = {RunInput::NOISE, RunInput::CLIPPED_SQUARES, RunInput::BIN_CENTRE_TONES,
                                   RunInput::SILENT_TICKS, RunInput::BOUNDARY_SEARCH};

const char* run_input_key(RunInput input) {
  switch (input) {
    case RunInput::NOISE: return "noise";
    case RunInput::CLIPPED_SQUARES: return "clipped_squares";
    case RunInput::BIN_CENTRE_TONES: return "bin_centre_tones";
    case RunInput::SILENT_TICKS: return "silent_ticks";
    case RunInput::BOUNDARY_SEARCH: return "boundary_search";
  }
  return "?";
}

const std::vector<std::uint8_t>& run_input(RunInput input) {
  static std::vector<std::uint8_t> made[std::size(RUN_INPUTS)];
  std::vector<std::uint8_t>& bytes = made[static_cast<int>(input)];
  if (!bytes.empty()) return bytes;
  if (input == RunInput::BOUNDARY_SEARCH) {
    bytes = searched_boundary_input(bench_state().settings);
  } else {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(RUN_SECONDS) * bench::NOISE_RATE_HZ);
    bench::fill_hard_input(bench::HARD_INPUTS[static_cast<int>(input)], samples);
    bytes = as_bytes(samples);
  }
  return bytes;
}

template <class Pieces>
void BM_run(benchmark::State& state, RunInput input, SimdLevel level) {
  set_simd_level(level);
  const Settings& s = bench_state().settings;
  const std::vector<std::uint8_t>& bytes = run_input(input);
  const FallbackShares shares;
  CountingSink sink;
  for (auto _ : state) {
    MemorySampleSource source(bytes);
    sink = CountingSink{};
    run_analysis_with<Pieces>(s, source, sink);
  }
  frames_per_iteration(state, static_cast<double>(sink.frames));
  state.counters["loud_share"] =
      sink.frames > 0 ? static_cast<double>(sink.loud) / static_cast<double>(sink.frames) : 0;
  shares.report(state, sink.frames * static_cast<std::int64_t>(state.iterations()), RUN_FALLBACKS);
}

}  // namespace

void register_whole_frame_benchmark() { benchmark::RegisterBenchmark("BM_whole_loud_frame", BM_whole_loud_frame); }

// The reference run does not depend on the level: it runs once, at the lowest.
void register_run_benchmarks(std::span<const SimdLevel> levels) {
  for (RunInput input : RUN_INPUTS) {
    for (SimdLevel level : levels) {
      benchmark::RegisterBenchmark(
          (std::string("BM_run/") + run_input_key(input) + "/fast/" + level_key(level)).c_str(), BM_run<FastPieces>,
          input, level);
    }
    benchmark::RegisterBenchmark((std::string("BM_run/") + run_input_key(input) + "/reference").c_str(),
                                 BM_run<ReferencePieces>, input, levels.front());
  }
}

}  // namespace zuk::micro
