/*
 * Builds once the inputs that the micro-benchmarks share, and turns their iteration and fallback
 * counts into counters. The constructor runs the plain functions in sequence, from noise samples
 * to finished moments, and stores what each stage gives per position, so a benchmark can time one
 * piece without running the pieces before it. Benchmarks reach this state through bench_state()
 * and call the counter functions after their timed loops.
 */
#include "bench/micro_common.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "bench/bench_replies.h"
#include "core/precision.h"
#include "signal/frame_level.h"

namespace zuk::micro {

Bench::Bench() {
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
  // A buffer keeps BUFFER_SAMPLES out of each BAND_SAMPLES drawn. Half of the surplus goes before
  // it and the remainder after, so the generator stays in step with the bands even when the
  // surplus is odd.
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
  // Positions sharing a buffer start 0, 4, 8 and 12 steps into it: p = 7 gives buffer 1 and 12
  // steps. A copy of the cursor walks, so the shared one stays where preroll left it.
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

Bench& bench_state() {
  static Bench state;  // several hundred KiB: not for the stack
  return state;
}

void frames_counter(benchmark::State& state) { state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations())); }

void frames_per_iteration(benchmark::State& state, double frames) {
  // Three iterations of 2 frames count as 6 items, which makes the item rate a frame rate.
  state.counters["frames_per_iteration"] = frames;
  state.SetItemsProcessed(static_cast<std::int64_t>(static_cast<double>(state.iterations()) * frames));
}

namespace {

const char* fallback_key(Fallback kind) {
  switch (kind) {
    case Fallback::PREEMPHASIS: return "preemphasis";
    case Fallback::TRANSFORM: return "transform";
    case Fallback::POWER: return "power";
    case Fallback::ACCUMULATE: return "accumulate";
    case Fallback::MOMENTS_KHZ: return "moments_khz";
    case Fallback::MOMENTS_BARK: return "moments_bark";
    case Fallback::NUMBER_TEXT: return "number_text";
  }
  return "?";
}

}  // namespace

void FallbackShares::report(benchmark::State& state, std::int64_t frames, std::span<const Fallback> kinds) const {
  for (Fallback kind : kinds) {
    // Three fallbacks in 12 frames report 0.25; a count of zero frames reports 0 instead of
    // dividing by it.
    state.counters[std::string("fallback_") + fallback_key(kind)] =
        frames > 0 ? static_cast<double>(since(kind)) / static_cast<double>(frames) : 0.0;
  }
}

std::vector<SimdLevel> supported_levels() {
  std::vector<SimdLevel> levels;
  for (SimdLevel level : {SimdLevel::SSE2, SimdLevel::AVX2, SimdLevel::AVX512}) {
    if (simd_level_supported(level)) levels.push_back(level);
  }
  return levels;
}

const char* level_key(SimdLevel level) { return simd_level_name(level); }

}  // namespace zuk::micro
