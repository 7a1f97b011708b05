// Micro-benchmarks of zuk's per-frame work, one benchmark per piece of a
// loud frame, each iteration one frame, so the reported time is ns per
// frame. They time zukcore's plain functions for each piece (preemphasize,
// transform_frame, subtract_calibration, moments_khz, ...) and a whole loud
// frame made of them in the analysis run's order. The settings are those of
// the whole-process benchmark: 22.05 kHz, a 20 ms window (441 samples), a
// 10 ms step, the 1024-point transform and the default bin range 1..511,
// on frames of the benchmark's shaped noise.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "bench/bench_replies.h"
#include "bench/shaped_noise.h"
#include "core/precision.h"
#include "core/runtime_error.h"
#include "core/settings.h"
#include "runs/analysis_run.h"
#include "runs/text_output.h"
#include "signal/frame_level.h"
#include "signal/framing.h"
#include "spectrum/bin_tables.h"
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

}  // namespace

BENCHMARK_MAIN();
