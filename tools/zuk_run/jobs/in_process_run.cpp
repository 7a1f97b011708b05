/*
 * Measures one recording through the core library without starting zuk. RecordingSource feeds the
 * reader's bytes to the core run, which hands its frames to CountingSink; the sink counts them,
 * stores marks and measures in the shared InProcessOutcome and passes them on to the result file,
 * if there is one. A calibration run bypasses the sink and fills in only the loud-frame count.
 */
#include "tools/zuk_run/jobs/in_process_run.h"

#include <limits>
#include <optional>
#include <span>

#include "core/runtime_error.h"
#include "runs/analysis_run.h"
#include "runs/calibration_file.h"
#include "runs/calibration_run.h"
#include "measure/in_process_run.h"
#include "runs/result_file.h"
#include "signal/sample_source.h"
#include "tools/zuk_run/jobs/zuk_report_text.h"

namespace zuk::zuk_run {
namespace {

// The recording's samples as the stream zuk would read.
class RecordingSource final : public SampleSource {
 public:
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
  CountingSink(InProcessOutcome& outcome, ResultFile* file, bool marking, const measure::ResolvedMeasures* measures)
      : outcome_(outcome), file_(file), marking_(marking), measures_(measures) {}
  void begin() override {
    if (file_ != nullptr) file_->begin();
  }
  void frame(const AnalysisFrame& f) override {
    ++outcome_.frames;
    if (f.loud) ++outcome_.loud_frames;
    if (marking_) {
      if (f.cal_negative) outcome_.cal_marks.marked.push_back(f.index);
      // One entry a frame keeps the shares in step with the frames; NaN marks a frame that is not
      // loud, so that it cannot be read as a share of 0.
      outcome_.cal_marks.shares.push_back(f.loud ? f.negative_share : std::numeric_limits<float>::quiet_NaN());
    }
    if (measures_ != nullptr) {
      // Room was reserved for every frame the header announces.
      std::vector<float>& values = outcome_.measures.values;
      const std::size_t at = values.size();
      // The values lie row after row in one flat vector: with 3 columns, the third frame takes
      // places 6 to 8. The row starts as NaN and stays so when the frame has no spectrum, so that
      // later rows keep their places.
      values.resize(at + outcome_.measures.columns.size(), std::numeric_limits<float>::quiet_NaN());
      if (f.power != nullptr) measure::measure_spectrum(*measures_, f.power, values.data() + at);
    }
    if (file_ != nullptr) file_->frame(f);
  }
  void end() override {
    if (file_ != nullptr) file_->end();
  }

 private:
  InProcessOutcome& outcome_;
  ResultFile* file_;
  bool marking_;
  const measure::ResolvedMeasures* measures_;  // null: none beyond the moments
};

}  // namespace

InProcessOutcome run_in_process(const RecordingSettings& s, const std::string& label,
                                RecordingReader& rec, const std::string& cal_file, InProcessOutput output,
                                const std::string& file) {
  const bool flag_cal_negative = !cal_file.empty();
  InProcessOutcome outcome;
  if (flag_cal_negative) {
    // Room for every frame the header announces, so that marking frames
    // allocates nothing while they flow.
    const double frames = static_cast<double>(rec.announced_frames()) * s.zuk.sample_ms / s.zuk.step_ms;
    // 16000 announced samples at 0.0625 ms with a 10 ms step give 100 frames, so room for 102.
    // When the estimate is 0 or absurdly large nothing is reserved, and the vectors grow as frames
    // come.
    if (frames > 0 && frames < 1e9) {
      outcome.cal_marks.marked.reserve(static_cast<std::size_t>(frames) + 2);
      outcome.cal_marks.shares.reserve(static_cast<std::size_t>(frames) + 2);
    }
  }
  const bool measuring = s.measures.selection.any() && output != InProcessOutput::CALIBRATION;
  if (measuring) {
    // The sink takes its row length from these columns, so they must be set before the first frame
    // arrives.
    outcome.measures.columns = measure::measure_columns(s.measures.selection);
    const double frames = static_cast<double>(rec.announced_frames()) * s.zuk.sample_ms / s.zuk.step_ms;
    if (frames > 0 && frames < 1e9) {
      outcome.measures.values.reserve((static_cast<std::size_t>(frames) + 2) * outcome.measures.columns.size());
    }
  }
  RecordingSource source(rec);
  try {
    if (output == InProcessOutput::CALIBRATION) {
      outcome.loud_frames = measure::calibrate(s, source, file).loud_frames;
    } else {
      std::optional<ResultFile> result;
      if (output == InProcessOutput::RESULT_FILE) result.emplace(file);
      CountingSink sink(outcome, result ? &*result : nullptr, flag_cal_negative, measuring ? &s.measures : nullptr);
      measure::Calibration cal;
      cal.file = cal_file;
      if (measure::analyse(s, label, source, sink, cal, flag_cal_negative) == AnalysisEnd::CAL_FILE_NOT_FOUND) {
        throw MeasureError(measure::CalibrationFileMissing(cal_file).what());
      }
    }
  } catch (const RuntimeError& e) {
    throw MeasureError("measuring in-process stopped with " +
                       explain_runtime_error(e.code, e.place.segment, e.place.offset));
  }
  // RecordingSource hands on only a byte count, so the reader's own error has to be asked for
  // after the run; without this a recording cut short could pass for a whole one.
  if (rec.error()) throw RecordingError(*rec.error());
  return outcome;
}

}  // namespace zuk::zuk_run
