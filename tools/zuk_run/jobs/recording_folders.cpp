#include "tools/zuk_run/jobs/recording_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "tools/zuk_run/files/break_guard.h"

namespace zuk::zuk_run {

RecordingFolders::RecordingFolders(std::size_t count) {
  remove_on_break(root_.dir());
  for (std::size_t i = 0; i < count; ++i) {
    folders_.push_back(root_.dir() + "/" + std::to_string(i));
    if (::mkdir(folders_.back().c_str(), 0700) != 0) {
      const int error = errno;
      keep_on_break(root_.dir());  // the ScratchDir removes it on the way out
      throw std::system_error(error, std::generic_category(), "cannot make " + folders_.back());
    }
  }
}

RecordingFolders::~RecordingFolders() {
  // Removed here, under the break's lock, so that a break never finds the
  // folder half gone nor leaves it behind.
  const auto hold = hold_breaks();
  std::error_code ignored;
  std::filesystem::remove_all(root_.path(), ignored);
  keep_on_break(root_.dir());
}

void RecordingFolders::remove(std::size_t i) const {
  std::error_code ignored;
  std::filesystem::remove_all(folders_[i], ignored);
}

}  // namespace zuk::zuk_run
