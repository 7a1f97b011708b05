// The multitaper power spectrum of one window (zuk-run's --spectrum
// multitaper:K for points and averages): the mean over K sine tapers of
// the power of the pre-emphasised window under each, with zuk's transform.
//
// Taper j (1..K) of a window of n samples is
//   v_j[t] = sqrt(2 / (n + 1)) sin(pi j (t + 1) / (n + 1)),  t = 0..n-1,
// scaled by sqrt(E), E the energy (sum of squares) of zuk's Hamming window
// table of n samples, so that white noise has the expected bin power it
// has under the Hamming window (band levels, and a calibration file made
// of noise, stay comparable); each scaled value is stored as a single, as
// the Hamming table's are. The window's reals are zuk's pre-emphasis
// (x[t] - C x[t-1]) times the amplitude factor, in extended, rounded once
// to single; each taper's transform is zuk's (transform_frame), and the
// powers re^2 + im^2 are summed over the tapers in extended and divided by
// K, not rounded: the caller subtracts the calibration and rounds once.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "measure/settled.h"

namespace zuk::zuk_run {

class Multitaper {
 public:
  // The tapers of `tapers` (at least 1) for the windows of `s`.
  Multitaper(const measure::RecordingSettings& s, int tapers);
  ~Multitaper();
  Multitaper(const Multitaper&) = delete;
  Multitaper& operator=(const Multitaper&) = delete;

  // The mean power of bins 0..bin_count of the window whose excerpt (the
  // sample before it, then its n samples) starts at `excerpt`, into `power`
  // (resized). A real beyond the single range is runtime error 205.
  void spectrum(const std::int16_t* excerpt, std::vector<long double>& power);

  struct State;

 private:
  const measure::RecordingSettings& s_;
  int tapers_;
  std::unique_ptr<State> state_;
};

}  // namespace zuk::zuk_run
