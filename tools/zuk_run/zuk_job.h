// One recording measured by one zuk process: the recording is read, zuk is
// started in the recording's scratch folder, its queries are answered, the
// samples are streamed, and whatever zuk reports is turned into words.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/zuk_run/settings_json.h"
#include "tools/zuk_run/zuk_run_options.h"

namespace zuk::zuk_run {

struct JobOutcome {
  bool ok = false;
  // With --csv the CSV records (no header). Empty for a calibration run
  // and when `result_file` is given.
  std::string result;
  // Without --csv: the file holding zuk's result lines byte for byte, to be
  // copied as it is. It lasts as long as the recording's scratch folder.
  std::string result_file;
  // Lines for standard error, in order (notes, and with !ok the reasons).
  std::vector<std::string> messages;
  // With ok: how the recording was measured, for its settings file.
  std::optional<MeasuredRecording> measured;
};

// The series label zuk-run gives a recording by default: its file name
// without folder and extension.
std::string default_label(const std::string& recording);

// Measures `recording` as `options` say; `folder` is its scratch folder and
// `zuk_path` the absolute path of zuk. Never throws.
JobOutcome run_job(const Options& options, const std::string& zuk_path,
                   const std::string& recording, const std::string& folder);

}  // namespace zuk::zuk_run
