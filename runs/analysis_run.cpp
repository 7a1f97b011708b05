#include "runs/analysis_run.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/fast_number_text.h"
#include "host/host_link.h"
#include "runs/calibration_file.h"
#include "runs/text_output.h"
#include "signal/fast_level.h"
#include "signal/frame_level.h"
#include "signal/framing.h"
#include "spectrum/bin_tables.h"
#include "spectrum/fast_fft.h"
#include "spectrum/fast_moments.h"
#include "spectrum/fast_power.h"
#include "spectrum/fft.h"
#include "spectrum/moments.h"
#include "spectrum/power.h"
#include "spectrum/window.h"

namespace zuk {
namespace {

// A loud frame whose line waits for the next loud frame, so that the two
// frames' moments are computed together: its time text, its level and (in
// AnalysisState::spectra[0]) its power spectrum.
struct HeldFrame {
  bool held = false;
  char time_text[REAL_TEXT_MAX + 8];
  std::size_t time_size = 0;
  float level = 0;
};

// Everything the run owns; nothing of it is allocated once frames flow.
struct AnalysisState {
  SampleBuffer buffer;
  FrameCursor cursor;
  FrameReals reals;
  WindowTable window;
  FftBuffer fft;
  PowerSpectrum spectra[2];  // [0] the held frame's (or the frame's own), [1] its partner's
  BinTables tables;
  BinRange range;
  HeldFrame held;
  TextOutput out;
};

// write_real's text, by the fast writer.
void put_real(TextOutput& out, Extended value, int width, int decimals) {
  char text[REAL_TEXT_MAX + 8];
  out.put(std::string_view(text, fast_write_real(text, value, width, decimals)));
}

void put_moments(TextOutput& out, const MomentSet& m) {
  for (float value : {m.centroid, m.sd, m.skewness, m.kurtosis}) {
    out.put('\t');
    put_real(out, value, 0, 3);
  }
}

// The time opens the line and, padded to 3 characters, ends it: a real
// written with a width is the same text padded on the left with blanks,
// so it is written once.
void end_line(TextOutput& out, std::string_view time, const Settings& s) {
  out.put(" t=");
  for (std::size_t pad = time.size(); pad < 3; ++pad) out.put(' ');
  out.put(time);
  out.put(' ');
  out.put(s.sname);
  out.end_line();
}

void put_loud_line(TextOutput& out, std::string_view time, float level, const FrameMoments& moments,
                   const Settings& s) {
  out.put(time);
  out.put('\t');
  put_real(out, level, 0, 1);
  put_moments(out, moments.khz);
  put_moments(out, moments.bark);
  end_line(out, time, s);
}

// The held frame's line, its moments computed alone.
void finish_held_frame(AnalysisState& st, const Settings& s) {
  if (!st.held.held) return;
  st.held.held = false;
  const FrameMoments moments = fast_moments(st.spectra[0], st.range.lo_bin, st.range.hi_bin, st.tables);
  put_loud_line(st.out, std::string_view(st.held.time_text, st.held.time_size), st.held.level, moments, s);
}

// Lines come out in frame order and each is whole before the next frame's
// text begins, with every error raised where the frame-by-frame run raises
// it: a loud frame's line is held until the next loud frame, whose stages
// before the moments run first; a failure there (or in stepping to it)
// ends the run after the held line is finished alone (run_analysis).
// Errors of the held frame's moments come before the partner's.
void process_frame(AnalysisState& st, const Settings& s, float level_amp) {
  const int n = st.cursor.window_len;
  fast_preemphasize(st.buffer, st.cursor.first_index, n, s.amp_factor, st.reals);
  char time_text[REAL_TEXT_MAX + 8];
  const std::string_view time(time_text, fast_write_real(time_text, st.cursor.nominal_ms, 0, 0));
  const float level = fast_frame_level_db(st.buffer, st.cursor.first_index, n, level_amp);
  if (level > LEVEL_GATE_DB) {
    fast_transform_frame(st.fft, st.reals, st.window, n);
    HeldFrame& held = st.held;
    PowerSpectrum& spectrum = st.spectra[held.held ? 1 : 0];
    fast_subtract_calibration(st.fft, st.tables.cal_spectrum, spectrum);
    if (!held.held) {
      std::memcpy(held.time_text, time.data(), time.size());
      held.time_size = time.size();
      held.level = level;
      held.held = true;
      return;
    }
    const int lo = st.range.lo_bin, hi = st.range.hi_bin;
    const FastRawMomentsPair fast = fast_raw_moments_pair(st.spectra[0], st.spectra[1], lo, hi, st.tables);
    held.held = false;
    // Both sets of a frame first (their errors arise in the reference's
    // order); a line is incomplete until its end either way.
    const FrameMoments first = settle_moments(fast.first, st.spectra[0], lo, hi, st.tables);
    put_loud_line(st.out, std::string_view(held.time_text, held.time_size), held.level, first, s);
    const FrameMoments second = settle_moments(fast.second, st.spectra[1], lo, hi, st.tables);
    put_loud_line(st.out, time, level, second, s);
  } else {
    finish_held_frame(st, s);
    st.out.put(time);
    for (int i = 0; i < 8; ++i) st.out.put("\t0.000");
    end_line(st.out, time, s);
  }
}

}  // namespace

BinRange bin_range(const Settings& s, int bin_count) {
  BinRange r{nearest_bin(s.low_khz, s.sample_ms, bin_count), nearest_bin(s.high_khz, s.sample_ms, bin_count)};
  if (r.hi_bin > bin_count - 1) r.hi_bin = bin_count - 1;  // the bin at half the sampling rate never counts
  if (r.lo_bin < 1) r.lo_bin = 1;                          // nor does bin 0
  return r;
}

void run_analysis(const Settings& s) {
  static AnalysisState st;  // static: too large for a comfortable stack frame
  init_framing(s, st.cursor, st.buffer);
  const int bin_count = BIN_COUNT;
  for (float& c : st.tables.cal_spectrum) c = 0;
  if (!s.cal_name.empty() && !load_calibration(s.cal_name, st.tables.cal_spectrum)) {
    send_message("alert_msg=Cal file " + s.cal_name);
    send_message("alert_ack=not_found");
    std::exit(EXIT_SUCCESS);
  }
  build_window(st.window, st.cursor.window_len);
  build_bin_tables(st.tables, bin_count, s.sample_ms);
  st.range = bin_range(s, bin_count);
  preroll(st.cursor, s);
  st.out.open(s.fname, {site::RESULT_CREATE, site::RESULT_WRITE, site::RESULT_CLOSE});
  send_message("");

  // The amplitude factor is rounded to single for the level of each frame;
  // one beyond the single range fails at the first frame.
  const float level_amp = static_cast<float>(s.amp_factor);
  st.held.held = false;
  try {
    frame_loop(st.buffer, st.cursor, s, [&](const SampleBuffer&, const FrameCursor&) {
      process_frame(st, s, std::isfinite(level_amp) ? level_amp : level_factor(s.amp_factor));
    });
  } catch (...) {
    // The frame-by-frame run wrote the held frame's line before this
    // failure (or failed in its moments first).
    finish_held_frame(st, s);
    throw;
  }
  finish_held_frame(st, s);
  st.out.close();
}

}  // namespace zuk
