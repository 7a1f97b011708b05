/*
 * Keeps a record of the settings a calibration spectrum was made with, and decides from it whether
 * a later run may subtract that spectrum. context_of reduces a run's settings to that record; the
 * writer stores it as JSON beside the calibration file, and the reader brings it back.
 * check_calibration_fit has context_mismatches compare the stored record with a fresh one from the
 * current run, and turns a difference or a read failure into a refusal or a note.
 */
#include "tools/zuk_run/jobs/calibration_context.h"

#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/sizes.h"

#include "tools/zuk_run/files/file_output.h"
#include "tools/zuk_run/files/input_file.h"
#include "measure/formats/host_replies.h"

namespace zuk::zuk_run {
namespace {

std::string number_text(double value) { return exact_reply(value); }

}  // namespace

std::string context_path(const std::string& cal_file) { return cal_file + ".json"; }

std::string preemphasis_text(double coefficient) {
  if (coefficient == 1) return "first-difference";
  if (coefficient == 0) return "none";
  return number_text(coefficient);
}

CalibrationContext context_of(const RecordingSettings& s, std::int64_t loud_frames) {
  CalibrationContext c;
  c.rate_hz = s.rate_hz;
  c.window_samples = s.window_samples;
  c.window_ms = s.window_samples * s.zuk.sample_ms;
  c.fft_size = s.fft_size;
  c.preemphasis = s.preemphasis;
  c.scale = s.scale;
  c.loud_frames = loud_frames;
  return c;
}

void write_calibration_context(const std::string& cal_file, const CalibrationContext& c) {
  // The reader looks the fields up by these keys, so the two must change together; the
  // pre-emphasis name and the version are written but not read back.
  const nlohmann::ordered_json j = {
      {"sampling_rate_hz", c.rate_hz},
      {"window", {{"samples", c.window_samples}, {"ms", c.window_ms}}},
      {"fft_size", c.fft_size},
      {"preemphasis", {{"name", preemphasis_text(c.preemphasis)}, {"coefficient", c.preemphasis}}},
      {"scale", c.scale},
      {"loud_frames_averaged", c.loud_frames},
      {"zuk_run_version", ZUK_RUN_VERSION},
  };
  write_whole_file(context_path(cal_file), j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
}

std::optional<CalibrationContext> read_calibration_context(const std::string& cal_file) {
  const std::string path = context_path(cal_file);
  std::string text;
  try {
    text = read_input_file(path, CONTEXT);
  } catch (const std::system_error& e) {
    // Only a missing file counts as no context. One that is there but cannot be opened, for want
    // of permission say, becomes an error, so that it is not taken for a calibration made by zuk.
    if (e.code() == std::errc::no_such_file_or_directory) return std::nullopt;
    throw std::runtime_error(e.what());
  }
  // at() throws on a missing key and get() on a wrong type, both as json exceptions, so a damaged
  // or incomplete file ends in one error that names the path.
  try {
    const nlohmann::json j = nlohmann::json::parse(text);
    CalibrationContext c;
    c.rate_hz = j.at("sampling_rate_hz").get<int>();
    c.window_samples = j.at("window").at("samples").get<int>();
    c.window_ms = j.at("window").at("ms").get<double>();
    c.fft_size = j.at("fft_size").get<int>();
    c.preemphasis = j.at("preemphasis").at("coefficient").get<double>();
    c.scale = j.at("scale").get<double>();
    c.loud_frames = j.at("loud_frames_averaged").get<std::int64_t>();
    return c;
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error("cannot read " + path + ": " + e.what());
  }
}

std::vector<std::string> context_mismatches(const CalibrationContext& made,
                                            const RecordingSettings& s) {
  // The frame count is no setting and is not compared, hence the 0. window_ms is not compared
  // either: it follows from the window's samples and the sample spacing.
  const CalibrationContext now = context_of(s, 0);
  std::vector<std::string> differences;
  const auto differ = [&](const std::string& what, const std::string& then,
                          const std::string& here) {
    differences.push_back(what + " " + then + " (this run: " + here + ")");
  };
  if (made.rate_hz != now.rate_hz) {
    differ("a sampling rate of", std::to_string(made.rate_hz) + " Hz",
           std::to_string(now.rate_hz) + " Hz");
  }
  if (made.window_samples != now.window_samples) {
    differ("a window of", std::to_string(made.window_samples) + " samples",
           std::to_string(now.window_samples) + " samples");
  }
  if (made.fft_size != now.fft_size) {
    differ("an FFT size of", std::to_string(made.fft_size), std::to_string(now.fft_size));
  }
  if (made.preemphasis != now.preemphasis) {
    differ("pre-emphasis", preemphasis_text(made.preemphasis), preemphasis_text(now.preemphasis));
  }
  if (made.scale != now.scale) {
    differ("a scale of", number_text(made.scale), number_text(now.scale));
  }
  return differences;
}

CalibrationFit check_calibration_fit(const std::string& cal_file, bool force,
                                     const RecordingSettings& s) {
  CalibrationFit fit;
  std::string problem;
  try {
    const std::optional<CalibrationContext> made = read_calibration_context(cal_file);
    if (!made && s.fft_size == FFT_SIZE) return fit;  // made by zuk, for all it says
    if (!made) {
      // zuk's files hold the bins of a 1024-point transform.
      problem = "the calibration file " + cal_file + " has no " + context_path(cal_file) +
                ": zuk made it with a 1024-point FFT (this run: " + std::to_string(s.fft_size) + ")";
      // Leaves the try block for the handler below, which puts the same text back into problem and
      // goes on to the choice between note and refusal.
      throw std::runtime_error(problem);
    }
    const std::vector<std::string> differences = context_mismatches(*made, s);
    if (differences.empty()) return fit;
    problem = "the calibration file " + cal_file + " was made with ";
    for (std::size_t i = 0; i < differences.size(); ++i) {
      // Two differences read as "a sampling rate of 16000 Hz (this run: 44100 Hz), an FFT size of
      // 1024 (this run: 2048)".
      problem += (i == 0 ? "" : ", ") + differences[i];
    }
  } catch (const std::runtime_error& e) {
    problem = e.what();
  }
  if (force) {
    fit.note = problem + "; used all the same (--force-cal)";
  } else {
    fit.refusal = problem + "; its spectrum does not fit this run (--force-cal uses it anyway)";
  }
  return fit;
}

}  // namespace zuk::zuk_run
