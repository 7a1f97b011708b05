/*
 * Creates a uniquely named temporary folder and deletes such a tree again, ignoring errors on
 * deletion.
 */
#include "tools/standin/scratch_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace zuk::standin {

std::string temp_base() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

ScratchDir::ScratchDir(std::string_view prefix) {
  // Absolute, so a relative TMPDIR still leads to this folder after a change of working directory.
  std::string pattern = (std::filesystem::absolute(temp_base()) / (std::string(prefix) + ".XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "cannot make a scratch folder in " + temp_base());
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir() { remove_folder(path_); }

void remove_folder(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(path, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // is_directory follows links; without the second test a link's target would have its mode
    // changed.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      // Must come before the increment, which opens this folder to descend into it.
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path, ignored);
}

}  // namespace zuk::standin
