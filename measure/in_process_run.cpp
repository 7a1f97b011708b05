/*
 * Runs the analysis or the calibration of one recording inside the calling process. The transform
 * size is a template parameter of the code underneath, so each entry point that depends on it
 * switches on fft_log2 and hands over to a helper built for that size. A calibration reaches an
 * analysis either as powers in memory or as a file name, and powers win when both are given.
 * Calibrating returns the raw sums with their frame count, which calibration_powers() turns into
 * powers.
 */
#include "measure/in_process_run.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "runs/calibration_file.h"
#include "runs/calibration_run.h"
#include "runs/pieces.h"

namespace zuk::measure {
namespace {

// The calibration file's writer keeps the output it has open in one place
// for the process; files are written one at a time.
std::mutex calibration_file_mutex;

// Works on a copy, so the caller's settings stay as they are and can serve for further runs.
Settings run_settings(const RecordingSettings& s, const std::string& label, const std::string& cal_file) {
  Settings run = s.zuk;
  run.sname = label;
  run.cal_name = cal_file;
  return run;
}

template <int Log2>
AnalysisEnd analyse_at(const RecordingSettings& s, const std::string& label, SampleSource& source,
                       AnalysisSink& sink, const Calibration& cal, bool flag_cal_negative) {
  AnalysisChoices choices = choices_of(s);
  // The flag has no effect unless a calibration is given.
  choices.flag_cal_negative = flag_cal_negative && cal.given();
  std::unique_ptr<CalibrationSpectrumOf<Log2>> spectrum;
  if (!cal.powers.empty()) {
    spectrum = std::make_unique<CalibrationSpectrumOf<Log2>>();
    // The target is an array of fixed size, so the count must match before the copy below; powers
    // made for another transform size are refused here.
    if (cal.powers.size() != std::size(spectrum->powers)) {
      throw std::invalid_argument("a calibration spectrum of a " + std::to_string(s.fft_size) +
                                  "-point transform holds " + std::to_string(std::size(spectrum->powers)) +
                                  " powers, not " + std::to_string(cal.powers.size()));
    }
    std::copy(cal.powers.begin(), cal.powers.end(), spectrum->powers);
  }
  // With powers in memory the file name is left empty, so the run is given one calibration and not
  // two.
  const Settings run = run_settings(s, label, spectrum ? std::string() : cal.file);
  // The run gets a bare pointer, null without powers; spectrum keeps ownership until the call has
  // returned.
  return run_analysis_with<FastPiecesOf<Log2>>(run, source, sink, spectrum.get(), choices);
}

template <int Log2>
std::optional<std::vector<float>> file_powers_at(const std::string& file) {
  BinPowers<Log2> powers{};
  if (!load_calibration(file, powers)) return std::nullopt;
  return std::vector<float>(std::begin(powers), std::end(powers));
}

// The sums are filled during the run and copied out at the end, whether or not a file is written.
template <int Log2>
CalibrationTotals calibrate_at(const RecordingSettings& s, SampleSource& source, const std::string& file) {
  const auto sums = std::make_unique<CalibrationSumsOf<Log2>>();
  Settings run = run_settings(s, "", "");
  run.calibrate = true;
  run_calibration_with<FastPiecesOf<Log2>>(run, source, *sums, choices_of(s));
  // No loud frames means no file, even when one is named; the caller can tell from loud_frames in
  // the result.
  if (!file.empty() && sums->loud_frames > 0) {
    // Held for the writing alone, so calibrations on several threads wait for each other only
    // here.
    const std::lock_guard lock(calibration_file_mutex);
    write_calibration(file, sums->sums, sums->loud_frames);
  }
  return CalibrationTotals{std::vector<float>(std::begin(sums->sums), std::end(sums->sums)), sums->loud_frames};
}

}  // namespace

AnalysisEnd analyse(const RecordingSettings& s, const std::string& label, SampleSource& source,
                    AnalysisSink& sink, const Calibration& cal, bool flag_cal_negative) {
  switch (s.fft_log2) {
    case 11: return analyse_at<11>(s, label, source, sink, cal, flag_cal_negative);
    case 12: return analyse_at<12>(s, label, source, sink, cal, flag_cal_negative);
    // Every other value falls back to FFT_LOG2, so a new size needs its own case here and in the
    // two switches below.
    default: return analyse_at<FFT_LOG2>(s, label, source, sink, cal, flag_cal_negative);
  }
}

std::optional<std::vector<float>> calibration_powers_of(const Calibration& cal, const RecordingSettings& s) {
  // Without a file this gives the powers as they are, perhaps empty. nullopt is thus kept for a
  // file that could not be loaded.
  if (!cal.powers.empty() || cal.file.empty()) return cal.powers;
  switch (s.fft_log2) {
    case 11: return file_powers_at<11>(cal.file);
    case 12: return file_powers_at<12>(cal.file);
    default: return file_powers_at<FFT_LOG2>(cal.file);
  }
}

CalibrationTotals calibrate(const RecordingSettings& s, SampleSource& source, const std::string& file) {
  switch (s.fft_log2) {
    case 11: return calibrate_at<11>(s, source, file);
    case 12: return calibrate_at<12>(s, source, file);
    default: return calibrate_at<FFT_LOG2>(s, source, file);
  }
}

std::vector<float> calibration_powers(const CalibrationTotals& totals) {
  std::vector<float> powers(totals.sums.size());
  // Each sum is paired with the same frame count, and the order of the sums is kept.
  for (std::size_t k = 0; k < powers.size(); ++k) powers[k] = calibration_value(totals.sums[k], totals.loud_frames);
  return powers;
}

}  // namespace zuk::measure
