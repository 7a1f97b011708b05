/*
 * Settles the absolute path of the zuk program and checks that it can be started.
 */
#include "tools/zuk_run/zuk_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace zuk::zuk_run {

std::string locate_zuk(const std::string& given) {
  namespace fs = std::filesystem;
  fs::path path;
  if (!given.empty()) {
    path = fs::absolute(given);
  } else {
    std::error_code error;
    // The link names the running executable itself, so neither the working directory nor PATH
    // matters.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) throw std::runtime_error("cannot tell where zuk-run is; give --zuk PATH");
    path = self.parent_path() / "zuk";
  }
  struct stat st {};
  // A folder can pass the X_OK test too, hence the check for a regular file.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) {
    throw std::runtime_error("no zuk program at " + path.string() +
                             (given.empty() ? " (beside zuk-run); give --zuk PATH" : ""));
  }
  return path.string();
}

}  // namespace zuk::zuk_run
