// A private folder for the files of zuk's runs (result files, calibration
// files, links to the user's calibration file), one subfolder per
// recording. It is removed at the end, also when zuk-run is interrupted by
// SIGINT, SIGTERM or SIGHUP.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zuk::run {

// The names zuk sees inside a recording's folder (zuk runs in it).
inline constexpr const char* RESULT_NAME = "result.txt";
inline constexpr const char* CAL_LINK_NAME = "cal";
inline constexpr const char* CAL_OUT_NAME = "calibration.txt";

class ScratchDir {
 public:
  // Makes the folder and `count` subfolders; throws std::system_error.
  explicit ScratchDir(std::size_t count);
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();

  // The folder of recording i (absolute).
  const std::string& folder(std::size_t i) const { return folders_[i]; }

 private:
  std::string root_;
  std::vector<std::string> folders_;
  std::vector<std::string> doomed_;  // every path the signal handler removes, deepest first
};

}  // namespace zuk::run
