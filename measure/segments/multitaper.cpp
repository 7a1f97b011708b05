/*
 * Works out the mean power spectrum of one window under several sine tapers. The constructor picks
 * the tables for the settings' transform length and fills the tapers once; each call then
 * pre-emphasises the excerpt once, transforms the same reals under each taper and averages the
 * powers. The reals and the transform buffer belong to the object and are overwritten by each
 * call, so one object serves one call at a time.
 */
#include "measure/segments/multitaper.h"

#include <cmath>
#include <memory>

#include "core/frame_reals.h"
#include "core/precision.h"
#include "core/runtime_error.h"
#include "spectrum/fast_fft.h"
#include "spectrum/fft.h"
#include "spectrum/power.h"
#include "spectrum/window.h"

namespace zuk::zuk_run {
namespace {

struct Tables {
  virtual ~Tables() = default;
  virtual void spectrum(const measure::RecordingSettings& s, const std::int16_t* excerpt,
                        std::vector<long double>& power) = 0;
};

template <int Log2>
struct TablesOf final : Tables {
  std::vector<WindowTableOf<Log2>> tapers;
  FrameRealsOf<Log2> reals{};
  FftBufferOf<Log2> fft{};

  TablesOf(int n, int count) : tapers(static_cast<std::size_t>(count)) {
    WindowTableOf<Log2> hamming{};
    build_window(hamming, n);
    Extended energy = 0;
    for (int t = 0; t < n; ++t) energy += ext(hamming.w[t]) * ext(hamming.w[t]);
    // Over a window the squared sines add up to (n + 1) / 2 (n = 3, j = 1: 0.5 + 1 + 0.5 = 2), so
    // this factor gives each taper the Hamming table's energy, up to the rounding to single.
    const Extended scale = std::sqrt(energy * 2 / (ext(n) + 1));
    for (int j = 1; j <= count; ++j) {
      WindowTableOf<Log2>& v = tapers[static_cast<std::size_t>(j - 1)];
      v.n = n;
      for (int t = 0; t < n; ++t) v.w[t] = to_single(scale * std::sin(PI_EXT * ext(j) * ext(t + 1) / (ext(n) + 1)));
    }
  }

  void spectrum(const measure::RecordingSettings& s, const std::int16_t* excerpt,
                std::vector<long double>& power) override {
    const int n = s.window_samples;
    for (int t = 0; t < n; ++t) {
      const Extended y = (ext(excerpt[t + 1]) - ext(s.preemphasis) * ext(excerpt[t])) * ext(s.zuk.amp_factor);
      reals.values[t] = to_single_checked(y, site::PREEMPHASIS);
    }
    // Zeroed at each call, so a caller may pass the same vector again.
    power.assign(static_cast<std::size_t>(TransformSizes<Log2>::BIN_TABLE_SIZE), 0);
    for (const WindowTableOf<Log2>& v : tapers) {
      fast_transform_frame(fft, reals, v, n);  // the reference's bits, fast
      for (int k = 0; k < TransformSizes<Log2>::BIN_TABLE_SIZE; ++k) power[static_cast<std::size_t>(k)] += bin_power(fft, k);
    }
    for (long double& p : power) p /= ext(static_cast<int>(tapers.size()));
  }
};

}  // namespace

struct Multitaper::State {
  std::unique_ptr<Tables> tables;
};

// `s` is kept by reference and read again by each spectrum(), so it must outlive this object.
Multitaper::Multitaper(const measure::RecordingSettings& s, int tapers) : s_(s), tapers_(tapers), state_(std::make_unique<State>()) {
  switch (s.fft_log2) {
    case 11: state_->tables = std::make_unique<TablesOf<11>>(s.window_samples, tapers_); break;
    case 12: state_->tables = std::make_unique<TablesOf<12>>(s.window_samples, tapers_); break;
    default: state_->tables = std::make_unique<TablesOf<FFT_LOG2>>(s.window_samples, tapers_);
  }
}

Multitaper::~Multitaper() = default;

void Multitaper::spectrum(const std::int16_t* excerpt, std::vector<long double>& power) {
  state_->tables->spectrum(s_, excerpt, power);
}

}  // namespace zuk::zuk_run
