// FILE.json beside a calibration file FILE: what the spectrum was made with
// (sampling rate, window, FFT size, pre-emphasis, scale) and how many frames
// it averages. A spectrum subtracted under other settings does not match bin
// for bin or is in other units, and nothing in the numbers shows it; so a
// run with --cal FILE compares FILE.json with its own settings first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/zuk_run/jobs/job_plan.h"

namespace zuk::zuk_run {

struct CalibrationContext {
  int rate_hz = 0;
  int window_samples = 0;
  double window_ms = 0;
  int fft_size = 0;
  double preemphasis = 1;
  double scale = 1;
  std::int64_t loud_frames = 0;
};

// The name of the context file of a calibration file: FILE.json.
std::string context_path(const std::string& cal_file);

CalibrationContext context_of(const RecordingSettings& s, std::int64_t loud_frames);

// Writes FILE.json; throws std::system_error when it cannot.
void write_calibration_context(const std::string& cal_file, const CalibrationContext& c);

// FILE.json, or nullopt when there is none (a file made by zuk under its
// host). Throws std::runtime_error when it is there but cannot be read or
// lacks a field.
std::optional<CalibrationContext> read_calibration_context(const std::string& cal_file);

// One sentence for every setting in which `s` differs from the context,
// naming both values; empty when the spectrum fits.
std::vector<std::string> context_mismatches(const CalibrationContext& made,
                                            const RecordingSettings& s);

// Whether --cal FILE may be subtracted in a run with settings `s`: refused
// when FILE.json differs from them (or cannot be read), unless `force`, which
// turns the refusal into a note. Nothing when FILE.json is missing.
struct CalibrationFit {
  std::optional<std::string> refusal;
  std::optional<std::string> note;
};
CalibrationFit check_calibration_fit(const std::string& cal_file, bool force,
                                     const RecordingSettings& s);

// The pre-emphasis in words: "first-difference", "none" or the coefficient.
std::string preemphasis_text(double coefficient);

}  // namespace zuk::zuk_run
