// What zuk_micro_bench's benchmark files share: a run's state with every
// piece's input made ready for a few dozen frames of the benchmark noise,
// a result output on /dev/null, the per-frame counters and the count of
// fallbacks during a benchmark. Each file registers its own benchmarks;
// micro_bench.cpp calls them in the report's order.
//
// The settings are those of the whole-process benchmark: 22.05 kHz, a
// 20 ms window (441 samples), a 10 ms step, the 1024-point transform and
// the default bin range 1..511.
#pragma once

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "bench/shaped_noise.h"
#include "core/fallback_counts.h"
#include "core/settings.h"
#include "core/simd_level.h"
#include "runs/bin_range.h"
#include "runs/text_output.h"
#include "signal/framing.h"
#include "spectrum/bin_tables.h"
#include "spectrum/fft.h"
#include "spectrum/moments.h"
#include "spectrum/power.h"
#include "spectrum/window.h"

namespace zuk::micro {

// Frames of different content, used in turn: a buffer of samples from
// each 300 ms band of the noise (two rounds of its six bands), with a few
// frames taken from each.
inline constexpr int BUFFERS = 12;
inline constexpr int FRAMES_PER_BUFFER = 4;
inline constexpr int POSITIONS = BUFFERS * FRAMES_PER_BUFFER;
inline constexpr int BAND_SAMPLES = bench::NOISE_RATE_HZ * 3 / 10;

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

  Bench();

  // The frame loop's compaction, done here to keep the cursor in the
  // buffers: at the end of one, the walk goes on in the next. Inline: the
  // whole-frame benchmark times it.
  void keep_in_buffer() {
    if (cursor.first_index + cursor.window_len - 1 > BUFFER_SAMPLES) {
      cursor.first_index -= KEEP_SAMPLES;
      current = (current + 1) % BUFFERS;
    }
  }
};

// Made on first use, outside any timed loop.
Bench& bench_state();

class NullOutput {
 public:
  NullOutput() { out.open("/dev/null", {site::RESULT_CREATE, site::RESULT_WRITE, site::RESULT_CLOSE}); }
  ~NullOutput() { out.close(); }
  TextOutput out;
};

// One frame per iteration, for the plain pieces.
void frames_counter(benchmark::State& state);

// The counter frames_per_iteration, and the items processed from it.
void frames_per_iteration(benchmark::State& state, double frames);

// The fallbacks during a benchmark, per frame, as counters named
// fallback_<kind>: for a piece that falls back whole, the share of frames
// that fell back; for the number writer, values per frame.
class FallbackShares {
 public:
  FallbackShares() {
    for (int k = 0; k < FALLBACK_KINDS; ++k) before_[k] = fallback_count(static_cast<Fallback>(k));
  }
  std::uint64_t since(Fallback kind) const { return fallback_count(kind) - before_[static_cast<int>(kind)]; }
  void report(benchmark::State& state, std::int64_t frames, std::span<const Fallback> kinds) const;

 private:
  std::uint64_t before_[FALLBACK_KINDS];
};

// The SIMD levels this processor has, lowest first, and their names in
// the benchmarks' names.
std::vector<SimdLevel> supported_levels();
const char* level_key(SimdLevel level);

// Each file's benchmarks: first those of zukcore's plain functions, then
// the fast forms zuk runs (with the reference forms they are compared
// with), at each of the given levels where the piece depends on it.
void register_framing_benchmarks();
void register_transform_benchmarks();
void register_power_benchmarks();
void register_moments_benchmarks();
void register_line_benchmarks();
void register_whole_frame_benchmark();

void register_fast_framing_benchmarks(std::span<const SimdLevel> levels);
void register_fast_transform_benchmarks(std::span<const SimdLevel> levels);
void register_fast_power_benchmarks(std::span<const SimdLevel> levels);
void register_fast_moments_benchmarks(std::span<const SimdLevel> levels);
void register_fast_line_benchmarks();
void register_run_benchmarks(std::span<const SimdLevel> levels);

}  // namespace zuk::micro
