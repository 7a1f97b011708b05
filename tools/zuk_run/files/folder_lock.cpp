#include "tools/zuk_run/files/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

namespace zuk::zuk_run {
namespace {

// flock, going on after an interruption.
bool take(int fd, int operation) {
  for (;;) {
    if (::flock(fd, operation) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

FolderLock::FolderLock(const std::string& folder, bool make)
    : path_((std::filesystem::path(folder) / FOLDER_LOCK_NAME).string()) {
  fd_ = ::open(path_.c_str(), (make ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + path_);
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), told_(other.told_) {}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<FolderLock> FolderLock::for_reading(const std::string& folder) {
  try {
    return std::optional<FolderLock>(std::in_place, folder, false);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

FolderLock::Held::~Held() {
  if (fd_ >= 0) ::flock(fd_, LOCK_UN);
}

FolderLock::Held FolderLock::hold(const std::function<void(const std::string&)>& say) {
  if (take(fd_, LOCK_EX | LOCK_NB)) return Held(fd_);
  if (errno == EWOULDBLOCK) {
    // Once a run: with many shares on one folder short waits are common.
    if (!told_) {
      say("waiting for another zuk-run, which is placing or reading a result in " +
          std::filesystem::path(path_).parent_path().string() + " (it holds " + path_ + ")");
      told_ = true;
    }
    if (take(fd_, LOCK_EX)) return Held(fd_);
  }
  // A file system without locks: the pairs are placed all the same, one
  // right after the other, as before there was a lock.
  return Held(-1);
}

FolderLock::Held FolderLock::hold_shared() { return Held(take(fd_, LOCK_SH) ? fd_ : -1); }

}  // namespace zuk::zuk_run
