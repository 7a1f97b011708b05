// The folders zuk works in: one scratch folder (the stand-in host's
// ScratchDir) with one subfolder per recording, for its result file, its
// calibration file and a link to the user's calibration file. Each
// subfolder goes as soon as its recording's result is placed; the whole
// folder goes at the end, and at a break (break_guard.h). A run killed
// with SIGKILL cannot remove it, so its name tells its owner,
// TMPDIR/zuk-run.PID-START-BOOT.XXXXXX (the pid, the process's start time
// and this boot's id), and every zuk-run removes, before it makes its own,
// the folders of this user whose run is gone.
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
  // Removes the scratch folders of runs that are gone, then makes this
  // one's and `count` subfolders; throws std::system_error.
  explicit RecordingFolders(std::size_t count);
  RecordingFolders(const RecordingFolders&) = delete;
  RecordingFolders& operator=(const RecordingFolders&) = delete;
  ~RecordingFolders();

  // The folder of recording i (absolute).
  const std::string& folder(std::size_t i) const { return folders_[i]; }
  // Removes the folder of recording i with everything in it.
  void remove(std::size_t i) const;

 private:
  standin::ScratchDir root_;
  std::vector<std::string> folders_;
};

}  // namespace zuk::zuk_run
