// The analysis run: one result line per frame with the level and the
// spectral moments on a kHz and on a Bark axis.
//
// The run reads the stream from a SampleSource and hands every frame to an
// AnalysisSink, so it runs the same in zuk (the host's stream, the result
// file) and in-process (a stream in memory, the frames' values). Runtime
// errors are thrown as RuntimeError, after the sink has had every frame
// before the failure. Nothing is allocated once frames flow.
#pragma once

#include "core/settings.h"
#include "core/sizes.h"
#include "runs/analysis_choices.h"
#include "runs/analysis_sink.h"
#include "runs/bin_range.h"
#include "signal/sample_source.h"

namespace zuk {

enum class AnalysisEnd {
  DONE,                // the stream has ended, every frame was handed over
  CAL_FILE_NOT_FOUND,  // cal_name names no file that opens: nothing was read or handed over
};

// A calibration spectrum held in memory, as a program calling the run
// in-process has it: the power per bin of the run's transform, as a
// calibration file's lines load.
template <int Log2>
struct CalibrationSpectrumOf {
  float powers[TransformSizes<Log2>::BIN_TABLE_SIZE] = {};
};
using CalibrationSpectrum = CalibrationSpectrumOf<FFT_LOG2>;

// The run over a set of pieces (runs/pieces.h): FastPieces is zuk's,
// ReferencePieces the plain definition; both give the same frames, bit for
// bit (callers name a set only with runs/pieces.h included). Settings as start-up leaves them (0 < window_ms <= FFT_SIZE *
// sample_ms; texts of at most SETTING_TEXT_MAX bytes). In order: the
// framing set up, the calibration file loaded (when named), the tables,
// the pre-roll, sink.begin(), source.begin(), the frames, sink.end().
// With `cal`, that spectrum is subtracted and no file is loaded.
// The set's transform (Pieces::LOG2) is zuk's or one of zuk-run's longer
// ones (window_ms then up to its FFT_SIZE * sample_ms, and a calibration
// file of its bins); choices beyond the host's are zuk-run's (zuk's own
// run takes the defaults). Instantiated in the .cpp for both sets of every
// size.
template <class Pieces>
AnalysisEnd run_analysis_with(const Settings& s, SampleSource& source, AnalysisSink& sink,
                              const CalibrationSpectrumOf<Pieces::LOG2>* cal = nullptr,
                              const AnalysisChoices& choices = {});

template <int Log2>
struct FastPiecesOf;

// zuk's run.
AnalysisEnd run_analysis(const Settings& s, SampleSource& source, AnalysisSink& sink,
                         const CalibrationSpectrum* cal = nullptr);

// zuk's run with the lines going to the result file named by fname
// (standard output when empty).
AnalysisEnd run_analysis_to_file(const Settings& s, SampleSource& source);

}  // namespace zuk
