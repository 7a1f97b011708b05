#include "python/src/in_process_runs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "core/precision.h"
#include "runs/analysis_run.h"
#include "runs/calibration_file.h"
#include "runs/calibration_run.h"
#include "signal/framing.h"

namespace zuk::python {
namespace {

// The samples of a numpy array as zuk's stream, converted read by read.
class ArraySource final : public SampleSource {
 public:
  explicit ArraySource(const SampleArray& samples) : samples_(samples) {}
  std::size_t read(void* bytes, std::size_t count) override {
    return read_samples(samples_, next_, std::span(static_cast<std::uint8_t*>(bytes), count));
  }

 private:
  const SampleArray& samples_;
  std::int64_t next_ = 0;
};

// Frames into records. The vector is reserved before the run for every
// frame the grid can place; growing it, should the estimate ever fall
// short, happens between frames, never inside a frame's arithmetic.
class RecordSink final : public AnalysisSink {
 public:
  RecordSink(const Settings& s, int window_len, std::vector<FrameRecord>& out)
      : s_(s), window_len_(window_len), out_(out) {}

  void frame(const AnalysisFrame& f) override {
    constexpr float none = std::numeric_limits<float>::quiet_NaN();
    const MomentSet& k = f.moments.khz;
    const MomentSet& b = f.moments.bark;
    FrameRecord r{f.time_ms, f.first_sample, frame_centre_s(s_, window_len_, f.first_sample), f.loud, f.level_db,
                  k.centroid, k.sd, k.skewness, k.kurtosis, b.centroid, b.sd, b.skewness, b.kurtosis};
    if (!f.loud) {
      r.khz_centroid = r.khz_sd = r.khz_skewness = r.khz_kurtosis = none;
      r.bark_centroid = r.bark_sd = r.bark_skewness = r.bark_kurtosis = none;
    }
    out_.push_back(r);
  }

 private:
  const Settings& s_;
  int window_len_;
  std::vector<FrameRecord>& out_;
};

// Frames the grid can place over `count` samples: one per step over the
// samples' duration, and a few for the ends and the rounding of the grid.
std::size_t frame_estimate(const Settings& s, std::int64_t count) {
  const Extended frames = ext(count) * s.sample_ms / s.step_ms + 4;
  const Extended most = ext(static_cast<std::int64_t>(SIZE_MAX / sizeof(FrameRecord) / 2));
  return static_cast<std::size_t>(std::min(frames, most));
}

// The calibration file's writer keeps the output it has open in one place
// for the process; files are written one at a time.
std::mutex calibration_file_mutex;

}  // namespace

int window_len(const Settings& s) {
  FrameCursor cursor;
  SampleBuffer buffer;
  init_framing(s, cursor, buffer);  // raises what the run would raise first
  return cursor.window_len;
}

double frame_centre_s(const Settings& s, int window_len, std::int64_t first) {
  return to_double((ext(s.start_ms) + (ext(first) + ext(window_len - 1) / 2) * s.sample_ms) / 1000);
}

AnalysisResult analyse_samples(const Settings& s, const SampleArray& samples, const CalibrationSource& cal) {
  AnalysisResult result;
  const int n = window_len(s);
  result.frames.reserve(frame_estimate(s, samples.count));
  ArraySource source(samples);
  RecordSink sink(s, n, result.frames);
  Settings run = s;
  if (cal.path) run.cal_name = *cal.path;
  std::optional<CalibrationSpectrum> spectrum;
  if (cal.powers) std::copy_n(cal.powers->begin(), BIN_TABLE_SIZE, spectrum.emplace().powers);
  result.cal_file_not_found =
      run_analysis(run, source, sink, spectrum ? &*spectrum : nullptr) == AnalysisEnd::CAL_FILE_NOT_FOUND;
  return result;
}

CalibrationResult calibrate_samples(const Settings& s, const SampleArray& samples,
                                    const std::optional<std::string>& path) {
  CalibrationSums sums;
  ArraySource source(samples);
  run_calibration(s, source, sums);
  CalibrationResult result;
  result.loud_frames = sums.loud_frames;
  if (sums.loud_frames == 0) return result;
  if (path) {
    const std::lock_guard lock(calibration_file_mutex);
    write_calibration(*path, sums.sums, sums.loud_frames);
  }
  // After the file, which zuk writes whatever its values: a value that an
  // analysis run could not read back fails here as it would fail there.
  for (int k = 0; k < BIN_TABLE_SIZE; ++k) result.powers[k] = calibration_value(sums.sums[k], sums.loud_frames);
  return result;
}

}  // namespace zuk::python
