// The folders zuk works in: one scratch folder (the stand-in host's
// ScratchDir) with one subfolder per recording, for its result file, its
// calibration file and a link to the user's calibration file. Each
// subfolder goes as soon as its recording's result is placed; the whole
// folder goes at the end, and at a break (break_guard.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/standin/scratch_dir.h"

namespace zuk::zuk_run {

// The names zuk sees inside a recording's folder (zuk runs in it).
inline constexpr const char* RESULT_NAME = "result.txt";
inline constexpr const char* CAL_LINK_NAME = "cal";
inline constexpr const char* CAL_OUT_NAME = "calibration.txt";
// zuk-run's own: the result lines as CSV.
inline constexpr const char* RESULT_CSV_NAME = "result.csv";

class RecordingFolders {
 public:
  // Makes the scratch folder and `count` subfolders; throws std::system_error.
  explicit RecordingFolders(std::size_t count);
  RecordingFolders(const RecordingFolders&) = delete;
  RecordingFolders& operator=(const RecordingFolders&) = delete;
  ~RecordingFolders();

  // The folder of recording i (absolute).
  const std::string& folder(std::size_t i) const { return folders_[i]; }
  // Removes the folder of recording i with everything in it.
  void remove(std::size_t i) const;

 private:
  standin::ScratchDir root_{"zuk-run"};
  std::vector<std::string> folders_;
};

}  // namespace zuk::zuk_run
