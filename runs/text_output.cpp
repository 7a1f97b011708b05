#include "runs/text_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zuk {

TextOutput::~TextOutput() {
  release_lines(held_);
  if (owns_fd_ && fd_ >= 0) ::close(fd_);
}

void TextOutput::open(const std::string& name, const TextOutputSites& sites) {
  sites_ = sites;
  if (name.empty()) {
    fd_ = STDOUT_FILENO;
    owns_fd_ = false;
  } else {
    // A name with a NUL byte cannot name any file: opening the shorter
    // name it would be cut to would write somewhere else.
    if (name.find('\0') != std::string::npos) raise_runtime_error(ERR_PATH_NOT_FOUND, sites.create);
    do {
      fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd_ < 0 && errno == EINTR);  // a FIFO waiting for its reader, and a held break
    if (fd_ < 0) {
      // Creating a file fails with ENOENT only when its folder is missing.
      if (errno == ENOENT) raise_runtime_error(ERR_PATH_NOT_FOUND, sites.create);
      raise_file_error(errno, true, sites.create);
    }
    owns_fd_ = true;
  }
  // Only a regular file is sure to take a write whole even at a break.
  struct stat info;
  const bool regular = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
  flush_at_ = regular ? CAPACITY - LONGEST_LINE : PIPE_BUF - LONGEST_LINE;
  used_ = 0;
  held_.fd = fd_;
  held_.bytes = buffer_;
  held_.whole.store(0);
  held_.sent.store(0);
  hold_lines(held_);
}

void TextOutput::end_line() {
  buffer_[used_++] = '\r';
  buffer_[used_++] = '\n';
  // The release store keeps the line's bytes ahead of it for a break.
  held_.whole.store(used_, std::memory_order_release);
  if (used_ > flush_at_) flush();
}

void TextOutput::flush() {
  int error = 0;
  while (held_.sent.load(std::memory_order_relaxed) < held_.whole.load(std::memory_order_relaxed)) {
    const ssize_t written = write_held_lines(held_);
    if (written > 0 || (written < 0 && errno == EINTR)) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd_, POLLOUT, 0};
      ::poll(&ready, 1, -1);
    } else {
      // A regular file stores fewer bytes than asked only when the disk is
      // full; the retry then reports ENOSPC, which is code 101 too.
      error = written == 0 ? ENOSPC : errno;
      break;
    }
  }
  // Nothing is held from here on: `whole` falls first, so that a break in
  // between never sees more held than there is.
  held_.whole.store(0, std::memory_order_release);
  held_.sent.store(0, std::memory_order_release);
  used_ = 0;
  if (error != 0) raise_file_error(error, true, sites_.write);
}

void TextOutput::close() {
  flush();
  release_lines(held_);
  if (owns_fd_) {
    const int fd = fd_;
    fd_ = -1;
    owns_fd_ = false;
    if (::close(fd) != 0) raise_file_error(errno, true, sites_.close);
  }
}

}  // namespace zuk
