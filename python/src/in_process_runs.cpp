#include "python/src/in_process_runs.h"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <limits>

#include "core/precision.h"
#include "measure/segments/segment_frames.h"
#include "measure/spectral_measures.h"
#include "runs/analysis_sink.h"

namespace zuk::python {
namespace {

// Frames the grid can place over `count` samples: one per step over the
// samples' duration, and a few for the ends and the rounding of the grid.
std::size_t frame_estimate(const Settings& s, std::int64_t count) {
  const Extended frames = ext(count) * s.sample_ms / s.step_ms + 4;
  const Extended most = ext(static_cast<std::int64_t>(SIZE_MAX / sizeof(FrameRecord) / 2));
  return static_cast<std::size_t>(std::min(frames, most));
}

// Reads between looks for a signal (Ctrl-C): some hundred frames, well
// under a millisecond of measuring, against a microsecond for the look.
constexpr unsigned READS_PER_SIGNAL_CHECK = 64;

// The samples of a numpy array as zuk's stream, converted read by read.
// The run holds no lock; every so often it takes the GIL to let Python
// handle a signal, and a KeyboardInterrupt (or whatever the handler
// raises) ends the run at once, as Python's own loops end.
class ArraySource final : public SampleSource {
 public:
  explicit ArraySource(const SampleArray& samples) : samples_(samples) {}
  std::size_t read(void* bytes, std::size_t count) override {
    if (++reads_ % READS_PER_SIGNAL_CHECK == 0) {
      const pybind11::gil_scoped_acquire held;
      if (PyErr_CheckSignals() != 0) throw pybind11::error_already_set();
    }
    return read_samples(samples_, next_, std::span(static_cast<std::uint8_t*>(bytes), count));
  }

 private:
  const SampleArray& samples_;
  std::int64_t next_ = 0;
  unsigned reads_ = 0;
};

// Frames into records. The vector is reserved, once the run has checked
// its settings (a step too small to move the grid raises first), for every
// frame the grid can place; growing it, should the estimate ever fall
// short, happens between frames, never inside a frame's arithmetic.
class RecordSink final : public AnalysisSink {
 public:
  RecordSink(const RecordingSettings& s, std::int64_t samples, std::vector<FrameRecord>& out, ExtraFields& extra,
             bool calibrated)
      : s_(s), samples_(samples), out_(out), extra_(extra), calibrated_(calibrated),
        measure_count_(measure::measure_columns(s.measures.selection).size()) {}

  void begin() override {
    const std::size_t frames = frame_estimate(s_.zuk, samples_);
    out_.reserve(frames);
    if (!extra_.names.empty()) extra_.values.reserve(frames * extra_.names.size());
  }

  void frame(const AnalysisFrame& f) override {
    out_.push_back(record_of(s_, f.time_ms, f.first_sample, f.loud, f.level_db, f.moments));
    if (extra_.names.empty()) return;
    std::vector<float>& values = extra_.values;
    const std::size_t at = values.size();
    values.resize(at + extra_.names.size(), std::numeric_limits<float>::quiet_NaN());
    if (measure_count_ > 0 && f.power != nullptr) measure::measure_spectrum(s_.measures, f.power, values.data() + at);
    if (calibrated_ && f.loud) values[at + measure_count_] = f.negative_share;
  }

 private:
  const RecordingSettings& s_;
  std::int64_t samples_;
  std::vector<FrameRecord>& out_;
  ExtraFields& extra_;
  bool calibrated_;
  std::size_t measure_count_;
};

}  // namespace

double centre_s(const RecordingSettings& s, std::int64_t first_sample) {
  // zuk-run counts samples from 1.
  return to_double(ext(zuk_run::centre_ms(s, first_sample + 1)) / 1000);
}

FrameRecord record_of(const RecordingSettings& s, double time_ms, std::int64_t first_sample, bool loud,
                      float level_db, const FrameMoments& moments) {
  const MomentSet& k = moments.khz;
  const MomentSet& b = moments.bark;
  FrameRecord r{time_ms,    first_sample, centre_s(s, first_sample), loud, level_db,
                k.centroid, k.sd,         k.skewness,                k.kurtosis, b.centroid,
                b.sd,       b.skewness,   b.kurtosis};
  if (!loud) {
    constexpr float none = std::numeric_limits<float>::quiet_NaN();
    r.khz_centroid = r.khz_sd = r.khz_skewness = r.khz_kurtosis = none;
    r.bark_centroid = r.bark_sd = r.bark_skewness = r.bark_kurtosis = none;
  }
  return r;
}

std::vector<std::string> extra_field_names(const RecordingSettings& s, bool calibrated) {
  std::vector<std::string> names;
  for (const measure::MeasureColumn& c : measure::measure_columns(s.measures.selection)) names.emplace_back(c.name);
  if (calibrated) names.emplace_back("negative_share");
  return names;
}

AnalysisResult analyse_samples(const RecordingSettings& s, const SampleArray& samples,
                               const measure::Calibration& cal) {
  AnalysisResult result;
  result.extra.names = extra_field_names(s, cal.given());
  ArraySource source(samples);
  RecordSink sink(s, samples.count, result.frames, result.extra, cal.given());
  result.cal_file_not_found =
      measure::analyse(s, "", source, sink, cal, cal.given()) == AnalysisEnd::CAL_FILE_NOT_FOUND;
  return result;
}

CalibrationResult calibrate_samples(const RecordingSettings& s, const SampleArray& samples, const std::string& path) {
  ArraySource source(samples);
  const measure::CalibrationTotals totals = measure::calibrate(s, source, path);
  CalibrationResult result;
  result.loud_frames = totals.loud_frames;
  // After the file, which zuk writes whatever its values: a value that an
  // analysis run could not read back fails here as it would fail there.
  if (totals.loud_frames > 0) result.powers = measure::calibration_powers(totals);
  return result;
}

}  // namespace zuk::python
