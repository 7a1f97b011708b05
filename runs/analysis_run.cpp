#include "runs/analysis_run.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "runs/calibration_file.h"
#include "runs/moment_pairing.h"
#include "runs/pieces.h"
#include "runs/result_file.h"
#include "runs/result_line.h"
#include "signal/frame_level.h"
#include "signal/framing.h"
#include "spectrum/bin_tables.h"
#include "spectrum/cal_negative.h"
#include "spectrum/fft.h"
#include "spectrum/window.h"

namespace zuk {

// Everything one run owns, fresh for every run: some 40 KiB of fixed
// storage on the caller's stack for zuk's transform (four times that for
// 4096 points), never allocated, so runs in several threads at once do
// not meet. (Outside the anonymous namespace: the run's lambdas, of the
// run's own linkage, hold it.)
template <class Pieces>
struct AnalysisState {
  typename Pieces::Buffer buffer;
  FrameCursor cursor;
  typename Pieces::Reals reals;
  typename Pieces::Window window;
  typename Pieces::Fft fft;
  typename Pieces::Tables tables{};  // cal_spectrum 0 unless a calibration file is loaded
  BinRange range{};
  MomentPairing<Pieces> pairing;
  ResultLine<Pieces> line;
  std::int64_t frames = 0;  // frames handed over so far
};

namespace {

// Powers below 0 count as 0: --cal-floor of zuk-run's.
template <int Log2>
void floor_at_zero(PowerSpectrumOf<Log2>& spectrum) {
  for (float& p : spectrum.power) {
    if (p < 0) p = 0;
  }
}

}  // namespace

template <class Pieces>
AnalysisEnd run_analysis_with(const Settings& s, SampleSource& source, AnalysisSink& sink,
                              const CalibrationSpectrumOf<Pieces::LOG2>* cal, const AnalysisChoices& choices) {
  constexpr int bin_count = TransformSizes<Pieces::LOG2>::BIN_COUNT;
  AnalysisState<Pieces> st{};
  init_framing(s, st.cursor, st.buffer);
  if (cal != nullptr) {
    std::copy(std::begin(cal->powers), std::end(cal->powers), std::begin(st.tables.cal_spectrum));
  } else if (!s.cal_name.empty() && !load_calibration(s.cal_name, st.tables.cal_spectrum)) {
    return AnalysisEnd::CAL_FILE_NOT_FOUND;
  }
  build_window(st.window, st.cursor.window_len);
  build_bin_tables(st.tables, bin_count, s.sample_ms);
  st.range = bin_range(s, bin_count);
  preroll(st.cursor, s);
  sink.begin();
  source.begin();

  const auto emit_loud = [&](const FrameHead& head, const FrameMoments& moments,
                             const typename Pieces::Spectrum& spectrum) {
    AnalysisFrame f{head.index, head.first_sample, head.time_ms, true, head.level_db, moments, {},
                    head.cal_negative, head.negative_share};
    if (choices.frame_spectra) {
      f.power = spectrum.power;
      f.power_bins = static_cast<int>(std::size(spectrum.power));
    }
    f.line = st.line.loud(head.time_ms, head.level_db, moments, s);
    sink.frame(f);
  };
  // The amplitude factor is rounded to single for the level of each frame;
  // one beyond the single range fails at the first frame.
  const float single_amp = static_cast<float>(s.amp_factor);
  st.pairing.around(
      [&] {
        frame_loop(st.buffer, st.cursor, s, source,
                   [&](const typename Pieces::Buffer& buffer, const FrameCursor& cursor) {
                     // The analysis run meets an amplitude factor beyond the singles before the
                     // frame's pre-emphasis (the calibration run after it).
                     const float amp = std::isfinite(single_amp) ? single_amp : single_amp_factor(s.amp_factor);
                     const int n = cursor.window_len;
                     const FrameHead head{st.frames++, stream_position(buffer, cursor), cursor.nominal_ms, 0, false};
                     if (choices.preemphasis == 1) {
                       Pieces::preemphasize(buffer, cursor.first_index, n, s.amp_factor, st.reals);
                     } else {
                       preemphasize_by(buffer, cursor.first_index, n, choices.preemphasis, s.amp_factor, st.reals);
                     }
                     const float level = Pieces::frame_level_db(buffer, cursor.first_index, n, amp);
                     if (level > choices.gate_db) {
                       Pieces::transform_frame(st.fft, st.reals, st.window, n);
                       if (choices.frame_transforms) sink.transformed(head.index, &st.fft);
                       auto& spectrum = st.pairing.next_spectrum();
                       Pieces::subtract_calibration(st.fft, st.tables.cal_spectrum, spectrum);
                       FrameHead loud = head;
                       loud.level_db = level;
                       if (choices.flag_cal_negative) {
                         const CalNegative mark = cal_negative_of(spectrum.power, st.range.lo_bin, st.range.hi_bin);
                         loud.cal_negative = mark.marked;
                         loud.negative_share = mark.share;
                       }
                       if (choices.cal_floor) floor_at_zero(spectrum);
                       st.pairing.loud(loud, st.range, st.tables, emit_loud);
                     } else {
                       st.pairing.finish(st.range, st.tables, emit_loud);
                       AnalysisFrame f{head.index, head.first_sample, head.time_ms, false, level, {}, {}, false};
                       f.line = st.line.quiet(head.time_ms, s);
                       sink.frame(f);
                     }
                   });
      },
      st.range, st.tables, emit_loud);
  sink.end();
  return AnalysisEnd::DONE;
}

template AnalysisEnd run_analysis_with<FastPiecesOf<10>>(const Settings&, SampleSource&, AnalysisSink&,
                                                         const CalibrationSpectrumOf<10>*, const AnalysisChoices&);
template AnalysisEnd run_analysis_with<FastPiecesOf<11>>(const Settings&, SampleSource&, AnalysisSink&,
                                                         const CalibrationSpectrumOf<11>*, const AnalysisChoices&);
template AnalysisEnd run_analysis_with<FastPiecesOf<12>>(const Settings&, SampleSource&, AnalysisSink&,
                                                         const CalibrationSpectrumOf<12>*, const AnalysisChoices&);
template AnalysisEnd run_analysis_with<ReferencePiecesOf<10>>(const Settings&, SampleSource&, AnalysisSink&,
                                                              const CalibrationSpectrumOf<10>*, const AnalysisChoices&);
template AnalysisEnd run_analysis_with<ReferencePiecesOf<11>>(const Settings&, SampleSource&, AnalysisSink&,
                                                              const CalibrationSpectrumOf<11>*, const AnalysisChoices&);
template AnalysisEnd run_analysis_with<ReferencePiecesOf<12>>(const Settings&, SampleSource&, AnalysisSink&,
                                                              const CalibrationSpectrumOf<12>*, const AnalysisChoices&);

AnalysisEnd run_analysis(const Settings& s, SampleSource& source, AnalysisSink& sink, const CalibrationSpectrum* cal) {
  return run_analysis_with<FastPiecesOf<FFT_LOG2>>(s, source, sink, cal);
}

AnalysisEnd run_analysis_to_file(const Settings& s, SampleSource& source) {
  // Static: the result file outlives a runtime error, whose end of the
  // process keeps the file's whole lines after the run has unwound.
  static std::optional<ResultFile> file;
  file.emplace(s.fname);
  return run_analysis(s, source, *file);
}

}  // namespace zuk
