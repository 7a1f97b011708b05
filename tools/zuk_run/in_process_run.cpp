/*
 * Runs the core library's calibration or analysis directly on a RecordingReader. run_in_process
 * builds the settings and choices, picks the transform size and calls measure, which selects the
 * run by the kind of output. Samples are pulled through RecordingSource; in an analysis, frames
 * are pushed through CountingSink, which fills the outcome and forwards to a result file if one is
 * wanted. Errors of the core come out as MeasureError, those of the recording as RecordingError.
 */
#include "tools/zuk_run/in_process_run.h"

#include <optional>
#include <span>

#include "core/runtime_error.h"
#include "runs/analysis_run.h"
#include "runs/calibration_file.h"
#include "runs/calibration_run.h"
#include "runs/pieces.h"
#include "runs/result_file.h"
#include "signal/sample_source.h"
#include "tools/zuk_run/zuk_report_text.h"

namespace zuk::zuk_run {
namespace {

// The recording's samples as the stream zuk would read.
class RecordingSource final : public SampleSource {
 public:
  // Holds a reference only, so the reader must outlive the source; reading moves the reader's own
  // position.
  explicit RecordingSource(RecordingReader& rec) : rec_(rec) {}
  std::size_t read(void* bytes, std::size_t count) override {
    return rec_.read(std::span<std::uint8_t>(static_cast<std::uint8_t*>(bytes), count));
  }

 private:
  RecordingReader& rec_;
};

// Counts the frames and their flags, and passes them on to the result file
// when there is one.
class CountingSink final : public AnalysisSink {
 public:
  // `file` may be null, in which case frames are counted and flagged but no line is written.
  // Neither the outcome nor the file is owned here.
  CountingSink(InProcessOutcome& outcome, ResultFile* file) : outcome_(outcome), file_(file) {}
  void begin() override {
    if (file_ != nullptr) file_->begin();
  }
  void frame(const AnalysisFrame& f) override {
    ++outcome_.frames;
    if (f.loud) ++outcome_.loud_frames;
    if (f.cal_negative) outcome_.cal_negative_frames.push_back(f.index);
    if (file_ != nullptr) file_->frame(f);
  }
  void end() override {
    if (file_ != nullptr) file_->end();
  }

 private:
  InProcessOutcome& outcome_;
  ResultFile* file_;
};

// The transform size is a template parameter, so each supported size is its own instantiation and
// the switch in run_in_process turns the run-time value into one of them.
template <int Log2>
void measure(const Settings& settings, const AnalysisChoices& choices, RecordingSource& source, InProcessOutput output,
             const std::string& file, InProcessOutcome& outcome) {
  using Pieces = FastPiecesOf<Log2>;
  if (output == InProcessOutput::CALIBRATION) {
    CalibrationSumsOf<Log2> sums;
    run_calibration_with<Pieces>(settings, source, sums, choices);
    // No CountingSink takes part in a calibration, so outcome.frames stays 0 and only the loud
    // frames are reported.
    outcome.loud_frames = sums.loud_frames;
    // The sums are written together with the number of frames behind them; with no loud frame,
    // nothing is written.
    if (sums.loud_frames > 0) write_calibration(file, sums.sums, sums.loud_frames);
    return;
  }
  std::optional<ResultFile> result;
  if (output == InProcessOutput::RESULT_FILE) result.emplace(file);
  CountingSink sink(outcome, result ? &*result : nullptr);
  if (run_analysis_with<Pieces>(settings, source, sink, nullptr, choices) == AnalysisEnd::CAL_FILE_NOT_FOUND) {
    throw MeasureError("cannot open the calibration file " + settings.cal_name +
                       " (missing, unreadable or not a file)");
  }
}

}  // namespace

InProcessOutcome run_in_process(const Options& options, const RecordingSettings& s, const std::string& label,
                                RecordingReader& rec, const std::string& cal_file, InProcessOutput output,
                                const std::string& file) {
  // A copy, so the recording's settings stay as they were for the caller.
  Settings settings = s.zuk;
  settings.calibrate = output == InProcessOutput::CALIBRATION;
  settings.fname = file;
  settings.sname = label;
  settings.cal_name = cal_file;
  AnalysisChoices choices;
  choices.preemphasis = s.preemphasis;
  choices.gate_db = s.gate_db;
  choices.cal_floor = options.cal_floor;
  choices.flag_cal_negative = !cal_file.empty();

  InProcessOutcome outcome;
  if (choices.flag_cal_negative) {
    // Room for every frame the header announces, so that marking frames
    // allocates nothing while they flow.
    const double frames = static_cast<double>(rec.announced_frames()) * s.zuk.sample_ms / s.zuk.step_ms;
    // 80000 samples of 0.125 ms with a 10 ms step give 1000 frames, so room for 1002. The bounds
    // keep a zero or absurd announced length from turning into a huge reservation; the list can
    // still grow without it.
    if (frames > 0 && frames < 1e9) outcome.cal_negative_frames.reserve(static_cast<std::size_t>(frames) + 2);
  }
  RecordingSource source(rec);
  try {
    switch (s.fft_size) {
      case 2048: measure<11>(settings, choices, source, output, file, outcome); break;
      case 4096: measure<12>(settings, choices, source, output, file, outcome); break;
      default: measure<FFT_LOG2>(settings, choices, source, output, file, outcome);
    }
  } catch (const RuntimeError& e) {
    throw MeasureError("measuring in-process stopped with " +
                       explain_runtime_error(e.code, e.place.segment, e.place.offset));
  }
  // RecordingSource hands the run nothing but byte counts, so a read that failed part way has to
  // be looked for once the run is over.
  if (rec.error()) throw RecordingError(*rec.error());
  return outcome;
}

}  // namespace zuk::zuk_run
