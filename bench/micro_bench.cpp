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
// to defeat the fast path's error bounds. The settings are those of the
// whole-process benchmark: 22.05 kHz, a 20 ms window (441 samples), a 10 ms
// step, the 1024-point transform and the default bin range 1..511.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "bench/bench_replies.h"
#include "bench/hard_inputs.h"
#include "bench/shaped_noise.h"
#include "core/fallback_counts.h"
#include "core/precision.h"
#include "core/runtime_error.h"
#include "core/settings.h"
#include "core/simd_level.h"
#include "runs/analysis_run.h"
#include "runs/pieces.h"
#include "runs/result_line.h"
#include "runs/text_output.h"
#include "signal/fast_level.h"
#include "signal/frame_level.h"
#include "signal/framing.h"
#include "signal/sample_source.h"
#include "spectrum/bin_tables.h"
#include "spectrum/fast_fft.h"
#include "spectrum/fast_moments.h"
#include "spectrum/fast_power.h"
#include "spectrum/fft.h"
#include "spectrum/moments.h"
#include "spectrum/power.h"
#include "spectrum/window.h"

namespace {

using namespace zuk;

// Frames of different content, used in turn: a buffer of samples from
// each 300 ms band of the noise (two rounds of its six bands), with a few
// frames taken from each.
constexpr int BUFFERS = 12;
constexpr int FRAMES_PER_BUFFER = 4;
constexpr int POSITIONS = BUFFERS * FRAMES_PER_BUFFER;
constexpr int BAND_SAMPLES = bench::NOISE_RATE_HZ * 3 / 10;

// A run's state with buffers full of noise and every piece's input made
// ready for each of the POSITIONS frames.
struct Bench {
  Settings settings;
  std::array<SampleBuffer, BUFFERS> buffers;
  int current = 0;  // the buffer the whole-frame benchmark walks through
  FrameCursor cursor;
  WindowTable window;
  BinTables tables;
  BinRange range{};
  float single_amp = 0;
  std::array<int, POSITIONS> buffer_of{};
  std::array<std::int64_t, POSITIONS> first_index{};
  std::array<FrameReals, POSITIONS> reals{};
  std::array<FftBuffer, POSITIONS> transformed{};
  std::array<PowerSpectrum, POSITIONS> spectra{};
  std::array<MomentSet, POSITIONS> khz{}, bark{};
  std::array<float, POSITIONS> level{};
  FftBuffer fft{};
  PowerSpectrum spectrum{};
  FrameReals frame{};

  Bench() {
    settings.sample_ms = std::strtod(bench::SAMPLE_MS_REPLY, nullptr);
    settings.window_ms = 20;
    settings.step_ms = 10;
    settings.start_ms = 0;
    settings.amp_factor = to_double(std::sqrt(2.0L));
    settings.low_khz = 0;
    settings.high_khz = to_double(0.5L / ext(settings.sample_ms));
    settings.sname = bench::SNAME_REPLY;

    init_framing(settings, cursor, buffers[0]);
    bench::ShapedNoise noise;
    std::array<std::int16_t, BAND_SAMPLES - BUFFER_SAMPLES> skipped{};
    for (SampleBuffer& buffer : buffers) {
      noise.fill(std::span(skipped.data(), skipped.size() / 2));  // from the middle of each band
      noise.fill(std::span(buffer.samples));
      noise.fill(std::span(skipped.data(), skipped.size() - skipped.size() / 2));
      buffer.fill = BUFFER_SAMPLES;
    }
    preroll(cursor, settings);

    const int bin_count = BIN_COUNT;
    for (float& c : tables.cal_spectrum) c = 0;
    build_window(window, cursor.window_len);
    build_bin_tables(tables, bin_count, settings.sample_ms);
    range = bin_range(settings, bin_count);
    single_amp = static_cast<float>(settings.amp_factor);

    const int n = cursor.window_len;
    for (int p = 0; p < POSITIONS; ++p) {
      FrameCursor walk = cursor;
      for (int step = 0; step < 4 * (p % FRAMES_PER_BUFFER); ++step) next_frame(walk, settings);
      buffer_of[p] = p / FRAMES_PER_BUFFER;
      first_index[p] = walk.first_index;
      const SampleBuffer& buffer = buffers[buffer_of[p]];
      preemphasize(buffer, first_index[p], n, settings.amp_factor, reals[p]);
      level[p] = frame_level_db(buffer, first_index[p], n, single_amp);
      transform_frame(transformed[p], reals[p], window, n);
      subtract_calibration(transformed[p], tables.cal_spectrum, spectra[p]);
      khz[p] = finish_moments(moments_khz(spectra[p], range.lo_bin, range.hi_bin, tables));
      bark[p] = finish_moments(moments_bark(spectra[p], range.lo_bin, range.hi_bin, tables));
    }
  }

  // The frame loop's compaction, done here to keep the cursor in the
  // buffers: at the end of one, the walk goes on in the next.
  void keep_in_buffer() {
    if (cursor.first_index + cursor.window_len - 1 > BUFFER_SAMPLES) {
      cursor.first_index -= KEEP_SAMPLES;
      current = (current + 1) % BUFFERS;
    }
  }
};

Bench& bench_state() {
  static Bench state;  // several hundred KiB: not for the stack
  return state;
}

class NullOutput {
 public:
  NullOutput() { out.open("/dev/null", {site::RESULT_CREATE, site::RESULT_WRITE, site::RESULT_CLOSE}); }
  ~NullOutput() { out.close(); }
  TextOutput out;
};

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

void frames_counter(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_preemphasis_level(benchmark::State& state) {
  Bench& b = bench_state();
  int p = 0;
  for (auto _ : state) {
    const SampleBuffer& buffer = b.buffers[b.buffer_of[p]];
    preemphasize(buffer, b.first_index[p], b.cursor.window_len, b.settings.amp_factor, b.frame);
    benchmark::DoNotOptimize(frame_level_db(buffer, b.first_index[p], b.cursor.window_len, b.single_amp));
    benchmark::ClobberMemory();
    p = (p + 1) % POSITIONS;
  }
  frames_counter(state);
}
BENCHMARK(BM_preemphasis_level);

void BM_frame_step(benchmark::State& state) {
  Bench& b = bench_state();
  static FrameCursor cursor;  // where the run keeps it: not on the stack
  cursor = b.cursor;
  for (auto _ : state) {
    next_frame(cursor, b.settings);
    benchmark::DoNotOptimize(cursor.first_index);
  }
  frames_counter(state);
}
BENCHMARK(BM_frame_step);

void BM_window_transform(benchmark::State& state) {
  Bench& b = bench_state();
  int p = 0;
  for (auto _ : state) {
    transform_frame(b.fft, b.reals[p], b.window, b.cursor.window_len);
    benchmark::ClobberMemory();
    p = (p + 1) % POSITIONS;
  }
  frames_counter(state);
}
BENCHMARK(BM_window_transform);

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
BENCHMARK(BM_power_calibration);

void BM_moments_khz(benchmark::State& state) {
  Bench& b = bench_state();
  int p = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(finish_moments(moments_khz(b.spectra[p], b.range.lo_bin, b.range.hi_bin, b.tables)));
    p = (p + 1) % POSITIONS;
  }
  frames_counter(state);
}
BENCHMARK(BM_moments_khz);

void BM_moments_bark(benchmark::State& state) {
  Bench& b = bench_state();
  int p = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(finish_moments(moments_bark(b.spectra[p], b.range.lo_bin, b.range.hi_bin, b.tables)));
    p = (p + 1) % POSITIONS;
  }
  frames_counter(state);
}
BENCHMARK(BM_moments_bark);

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
BENCHMARK(BM_result_line);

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
BENCHMARK(BM_whole_loud_frame);

// --- The fast forms zuk runs ------------------------------------------

const char* fallback_key(Fallback kind) {
  switch (kind) {
    case Fallback::PREEMPHASIS:
      return "preemphasis";
    case Fallback::TRANSFORM:
      return "transform";
    case Fallback::POWER:
      return "power";
    case Fallback::ACCUMULATE:
      return "accumulate";
    case Fallback::MOMENTS_KHZ:
      return "moments_khz";
    case Fallback::MOMENTS_BARK:
      return "moments_bark";
    case Fallback::NUMBER_TEXT:
      return "number_text";
  }
  return "?";
}

constexpr Fallback RUN_FALLBACKS[] = {Fallback::PREEMPHASIS, Fallback::TRANSFORM,    Fallback::POWER,
                                      Fallback::MOMENTS_KHZ, Fallback::MOMENTS_BARK, Fallback::NUMBER_TEXT};

// The fallbacks during a benchmark, per frame, as counters named
// fallback_<kind>: for a piece that falls back whole, the share of frames
// that fell back; for the number writer, values per frame.
class FallbackShares {
 public:
  FallbackShares() {
    for (int k = 0; k < FALLBACK_KINDS; ++k) before_[k] = fallback_count(static_cast<Fallback>(k));
  }
  std::uint64_t since(Fallback kind) const { return fallback_count(kind) - before_[static_cast<int>(kind)]; }
  void report(benchmark::State& state, std::int64_t frames, std::span<const Fallback> kinds) const {
    for (Fallback kind : kinds) {
      state.counters[std::string("fallback_") + fallback_key(kind)] =
          frames > 0 ? static_cast<double>(since(kind)) / static_cast<double>(frames) : 0.0;
    }
  }

 private:
  std::uint64_t before_[FALLBACK_KINDS];
};

void frames_per_iteration(benchmark::State& state, double frames) {
  state.counters["frames_per_iteration"] = frames;
  state.SetItemsProcessed(static_cast<std::int64_t>(static_cast<double>(state.iterations()) * frames));
}

void BM_fast_preemphasis_level(benchmark::State& state) {
  Bench& b = bench_state();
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

void BM_fast_window_transform(benchmark::State& state, SimdLevel level) {
  set_simd_level(level);
  Bench& b = bench_state();
  const FallbackShares shares;
  int p = 0;
  for (auto _ : state) {
    fast_transform_frame(b.fft, b.reals[p], b.window, b.cursor.window_len);
    benchmark::ClobberMemory();
    p = (p + 1) % POSITIONS;
  }
  frames_per_iteration(state, 1);
  const Fallback kinds[] = {Fallback::TRANSFORM};
  shares.report(state, state.iterations(), kinds);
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

// --- Whole analysis runs in-process, typical and built inputs -----------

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
  std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.per_frame > b.per_frame; });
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
    case RunInput::NOISE:
      return "noise";
    case RunInput::CLIPPED_SQUARES:
      return "clipped_squares";
    case RunInput::BIN_CENTRE_TONES:
      return "bin_centre_tones";
    case RunInput::SILENT_TICKS:
      return "silent_ticks";
    case RunInput::BOUNDARY_SEARCH:
      return "boundary_search";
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
  state.counters["loud_share"] = sink.frames > 0 ? static_cast<double>(sink.loud) / static_cast<double>(sink.frames) : 0;
  shares.report(state, sink.frames * static_cast<std::int64_t>(state.iterations()), RUN_FALLBACKS);
}

const char* level_key(SimdLevel level) { return level == SimdLevel::AVX2 ? "AVX2" : "SSE2"; }

void register_fast_benchmarks() {
  std::vector<SimdLevel> levels;
  for (SimdLevel level : {SimdLevel::SSE2, SimdLevel::AVX2}) {
    if (simd_level_supported(level)) levels.push_back(level);
  }
  // Single-lane and SSE2-only pieces do not depend on the level.
  benchmark::RegisterBenchmark("BM_fast_preemphasis_level", BM_fast_preemphasis_level);
  for (SimdLevel level : levels) {
    benchmark::RegisterBenchmark((std::string("BM_fast_window_transform/") + level_key(level)).c_str(),
                                 BM_fast_window_transform, level);
  }
  benchmark::RegisterBenchmark("BM_fast_power_calibration", BM_fast_power_calibration);
  for (SimdLevel level : levels) {
    benchmark::RegisterBenchmark((std::string("BM_fast_moments_pair/") + level_key(level)).c_str(),
                                 BM_fast_moments_pair, level);
    benchmark::RegisterBenchmark((std::string("BM_fast_moments_quad/") + level_key(level)).c_str(),
                                 BM_fast_moments_quad, level);
  }
  benchmark::RegisterBenchmark("BM_fast_moments_single", BM_fast_moments_single);
  benchmark::RegisterBenchmark("BM_reference_line", BM_line<ReferencePieces>);
  benchmark::RegisterBenchmark("BM_fast_line", BM_line<FastPieces>);
  for (RunInput input : RUN_INPUTS) {
    for (SimdLevel level : levels) {
      benchmark::RegisterBenchmark(
          (std::string("BM_run/") + run_input_key(input) + "/fast/" + level_key(level)).c_str(),
          BM_run<FastPieces>, input, level);
    }
    benchmark::RegisterBenchmark((std::string("BM_run/") + run_input_key(input) + "/reference").c_str(),
                                 BM_run<ReferencePieces>, input, levels.front());
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  register_fast_benchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
