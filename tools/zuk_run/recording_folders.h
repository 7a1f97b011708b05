// The folders zuk works in: one scratch folder (the stand-in host's
// ScratchDir) with one subfolder per recording, for its result file, its
// calibration file and a link to the user's calibration file. All of it is
// removed at the end, also when zuk-run is interrupted by SIGINT, SIGTERM or
// SIGHUP.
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

class RecordingFolders {
 public:
  // Makes the scratch folder and `count` subfolders; throws std::system_error.
  explicit RecordingFolders(std::size_t count);
  RecordingFolders(const RecordingFolders&) = delete;
  RecordingFolders& operator=(const RecordingFolders&) = delete;
  ~RecordingFolders();

  // The folder of recording i (absolute).
  const std::string& folder(std::size_t i) const { return folders_[i]; }

 private:
  standin::ScratchDir root_{"zuk-run"};
  std::vector<std::string> folders_;
  std::vector<std::string> doomed_;  // every path the signal handler removes, deepest first
};

}  // namespace zuk::zuk_run
