/*
 * Turns the settings a result was measured with into JSON text, pairs that text with the result by
 * digest, and puts both files in place. Text is built top down: settings_text makes the outer
 * object and recording_json one entry per recording, with measures_json and the bin helpers
 * filling in parts. Placing has two phases that must run in order: complete_with_settings finishes
 * both outputs, then place_pair commits them under the locks. Reading back goes through a parse
 * that does not throw, so damaged text gives "none" or "not the same" instead of an exception.
 */
#include "tools/zuk_run/jobs/settings_json.h"

#include <exception>
#include <system_error>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/precision.h"
#include "tools/zuk_run/jobs/calibration_context.h"
#include "tools/zuk_run/files/file_digest.h"
#include "tools/zuk_run/files/break_guard.h"
#include "tools/zuk_run/files/file_output.h"
#include "tools/zuk_run/files/input_file.h"

namespace zuk::zuk_run {
namespace {

using Json = nlohmann::ordered_json;

// The limit as set and the kHz of the bin that stands for it are both kept, since a bin need not
// fall exactly on the limit.
Json bin_json(const RecordingSettings& s, double limit_khz, int bin) {
  return {{"limit_khz", limit_khz}, {"bin", bin}, {"khz", bin_khz(s, bin)}};
}

// A band of the measures beyond the moments: its bins and their kHz.
Json span_json(const RecordingSettings& s, const measure::BinSpan& span) {
  // An empty span has no first or last bin to convert, so the key stays in the file with the value
  // null.
  if (span.empty()) return nullptr;
  return {{"first_bin", span.first},
          {"last_bin", span.last},
          {"first_khz", bin_khz(s, span.first)},
          {"last_khz", bin_khz(s, span.last)}};
}

Json measures_json(const RecordingSettings& s) {
  const measure::ResolvedMeasures& m = s.measures;
  const measure::MeasureSelection& sel = m.selection;
  Json names = Json::array();
  for (const measure::MeasureColumn& c : measure::measure_columns(sel)) names.push_back(c.name);
  Json j = {{"columns", names},
            {"db_reference", "10 log10 of the bin power, the transform's squared magnitude of the frame times "
                             "the amplitude factor (sqrt(2) times the scale), as the frame level's"}};
  // The peak alone also brings in the three bands, so their edges and bins are written for either
  // choice.
  if (sel.bands || sel.peak) {
    j["bands"] = {{"edges_khz", sel.band_edges_khz},
                  {"low", span_json(s, m.low)},
                  {"mid", span_json(s, m.mid)},
                  {"high", span_json(s, m.high)}};
  }
  if (sel.slope) {
    // Stays null when no slope band was set; otherwise it becomes a two-number array, low index
    // first.
    Json band = nullptr;
    if (sel.slope_band_khz) band = {sel.slope_band_khz->first, sel.slope_band_khz->second};
    j["slope"] = {{"band_khz", band}, {"bins", span_json(s, m.slope)}};
  }
  return j;
}

Json recording_json(const MeasuredRecording& m, const std::optional<CalibrationUse>& calibration) {
  const RecordingSettings& s = m.settings;
  Json calibration_json = nullptr;
  if (calibration) {
    // A relative path is resolved against the working folder at this moment, so the entry still
    // names the file when read from elsewhere.
    calibration_json = {{"file", std::filesystem::absolute(calibration->file).string()},
                        {"sha256", calibration->sha256 ? Json(*calibration->sha256) : Json(nullptr)}};
  }
  // The window's ms come from its whole samples and can differ from asked_ms. The step in samples
  // is not rounded: 1 ms at 44100 Hz gives about 44.1.
  Json j = {
      {"recording", m.recording},
      {"channel", m.channel},
      {"label", m.label},
      {"sampling_rate_hz", s.rate_hz},
      {"sample_ms", s.zuk.sample_ms},
      {"start_ms", s.zuk.start_ms},
      {"window",
       {{"samples", s.window_samples},
        {"ms", to_double(ext(s.window_samples) * s.zuk.sample_ms)},
        {"asked_ms", s.zuk.window_ms}}},
      {"step", {{"ms", s.zuk.step_ms}, {"samples", to_double(ext(s.zuk.step_ms) / s.zuk.sample_ms)}}},
      {"fft_size", s.fft_size},
      {"preemphasis", {{"name", preemphasis_text(s.preemphasis)}, {"coefficient", s.preemphasis}}},
      {"gate", {{"level_db", s.gate_db}, {"reference", s.gate_dbfs ? "full scale" : "scale"}}},
      {"scale", s.scale},
      {"low", bin_json(s, s.zuk.low_khz, s.bins.lo_bin)},
      {"high", bin_json(s, s.zuk.high_khz, s.bins.hi_bin)},
      {"calibration", calibration_json},
  };
  // Only when asked, so that every settings file of the moments alone stays as it was.
  if (s.measures.selection.any()) j["measures"] = measures_json(s);
  if (s.spectrum_tapers > 0) j["spectrum"] = {{"name", "multitaper"}, {"tapers", s.spectrum_tapers}};
  return j;
}

}  // namespace

CalibrationUse calibration_use(const std::string& cal_file) {
  CalibrationUse use{cal_file, std::nullopt};
  try {
    // The path is already in `use`, so a failure here loses only the digest.
    use.sha256 = sha256_of(read_input_file(cal_file, CALIBRATION));
  } catch (const std::system_error&) {
    // zuk reports a file it cannot open; the settings then name no digest.
  }
  return use;
}

std::string settings_path(const std::string& result_file) {
  std::filesystem::path path(result_file);
  // Only the last extension is replaced: "take.1.csv" gives "take.1.settings.json". So take1.txt
  // and take1.csv in one folder share a single settings file.
  path.replace_extension(".settings.json");
  return path.string();
}

std::string settings_text(const std::string& result_file, const std::string& result_sha256, bool csv,
                          const std::vector<MeasuredRecording>& recordings,
                          const std::optional<CalibrationUse>& calibration) {
  Json list = Json::array();
  for (const MeasuredRecording& m : recordings) list.push_back(recording_json(m, calibration));
  // Only the result's file name is stored, so the pair can move to another folder together.
  // Without the replace handler below, dump would throw on bytes that are not UTF-8.
  const Json j = {
      {"zuk_run_version", ZUK_RUN_VERSION},
      {"result_file", std::filesystem::path(result_file).filename().string()},
      {"result_sha256", result_sha256},
      {"format", csv ? "csv" : "zuk lines"},
      {"recordings", list},
  };
  // Labels and paths are bytes; any that are not UTF-8 are shown with U+FFFD.
  return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Everything but the recordings' folders counts, including the result digest, the version and the
// calibration path. "a/x.wav" and "b/x.wav" both become "x.wav" and so compare equal.
bool same_settings(const std::string& stored, const std::string& expected) {
  const auto without_folders = [](const std::string& text) {
    Json j = Json::parse(text, nullptr, false);
    // The order matters: the non-const operator[] would insert a missing key, and throws on a
    // value such as an array, so object and key are tested first.
    if (j.is_discarded() || !j.is_object() || !j.contains("recordings") || !j["recordings"].is_array()) {
      return Json(nullptr);
    }
    for (Json& r : j["recordings"]) {
      if (r.is_object() && r.contains("recording") && r["recording"].is_string()) {
        r["recording"] = std::filesystem::path(r["recording"].get<std::string>()).filename().string();
      }
    }
    return j;
  };
  const Json a = without_folders(stored);
  // Two unreadable texts would both be null and compare equal; the null test makes that case
  // false.
  return !a.is_null() && a == without_folders(expected);
}

std::unique_ptr<AtomicOutput> complete_with_settings(AtomicOutput& result, bool csv,
                                                     const std::vector<MeasuredRecording>& recordings,
                                                     const std::optional<CalibrationUse>& calibration) {
  std::unique_ptr<AtomicOutput> settings;
  if (!recordings.empty() && result.replaces()) {
    // The digest goes into the settings text, so the result must be fully written before this
    // call.
    const std::string digest = result.digest();
    settings = std::make_unique<AtomicOutput>(settings_path(result.name()));
    settings->write(settings_text(result.name(), digest, csv, recordings, calibration));
    settings->complete();
  }
  // Comes last, so a throw while the settings are written leaves the result uncompleted. It also
  // runs when no settings file is made.
  result.complete();
  return settings;
}

void place_pair(AtomicOutput& result, AtomicOutput* settings, FolderLock* lock,
                const std::function<void(const std::string&)>& say, const std::function<void()>& placed) {
  // The folder's lock before the break's: a break while this run waits
  // for another must not wait for it too.
  std::optional<FolderLock::Held> held;
  if (lock != nullptr) held.emplace(lock->hold(say));
  const auto hold = hold_breaks();
  // If the settings' commit throws, the new result is already in place and `placed` is not called;
  // an older settings file beside it then names another digest.
  result.commit();
  if (settings != nullptr) settings->commit();
  // An empty function would throw when called, hence the test. Both holds last until the return,
  // the break's ending before the folder's.
  if (placed) placed();
}

void place_with_settings(AtomicOutput& result, bool csv, const std::vector<MeasuredRecording>& recordings,
                         const std::optional<CalibrationUse>& calibration, FolderLock* lock,
                         const std::function<void(const std::string&)>& say,
                         const std::function<void()>& placed) {
  // Runs before any lock is taken, so other runs do not wait for the writing. The pointer owns the
  // settings output and must outlive place_pair, which only borrows it.
  const std::unique_ptr<AtomicOutput> settings = complete_with_settings(result, csv, recordings, calibration);
  place_pair(result, settings.get(), lock, say, placed);
}

std::optional<std::string> named_result_sha256(const std::string& stored) {
  const Json j = Json::parse(stored, nullptr, false);
  // On a const value operator[] must not be given a missing key, so contains comes first. The
  // string is returned as stored, without checking that it looks like a digest.
  if (j.is_discarded() || !j.is_object() || !j.contains("result_sha256") || !j["result_sha256"].is_string()) {
    return std::nullopt;
  }
  return j["result_sha256"].get<std::string>();
}

}  // namespace zuk::zuk_run
