#include "runs/text_output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zuk {
namespace {

TextOutput* volatile active_output = nullptr;

sigset_t break_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

extern "C" void on_break(int) {
  // A break by the user: keep the whole lines, send no report, status 0.
  if (TextOutput* out = active_output) out->write_whole_lines_quietly();
  _exit(0);
}

}  // namespace

BreakHold::BreakHold() {
  sigset_t set = break_signals();
  sigprocmask(SIG_BLOCK, &set, &previous_);
}

BreakHold::~BreakHold() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void install_break_handlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_break;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

void keep_written_lines() {
  if (TextOutput* out = active_output) out->write_whole_lines_quietly();
}

TextOutput::~TextOutput() {
  if (active_output == this) active_output = nullptr;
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
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      // Creating a file fails with ENOENT only when its folder is missing.
      if (errno == ENOENT) raise_runtime_error(ERR_PATH_NOT_FOUND, sites.create);
      raise_file_error(errno, true, sites.create);
    }
    owns_fd_ = true;
  }
  used_ = 0;
  whole_ = 0;
  failed_ = false;
  active_output = this;
}

void TextOutput::end_line() {
  buffer_[used_++] = '\r';
  buffer_[used_++] = '\n';
  whole_ = used_;
  if (used_ > CAPACITY - LONGEST_LINE) flush();
}

void TextOutput::flush() {
  if (used_ == 0) return;
  BreakHold hold;  // the break handler must not write these bytes a second time
  std::size_t done = 0;
  int error = 0;
  while (done < used_) {
    const ssize_t written = ::write(fd_, buffer_ + done, used_ - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd_, POLLOUT, 0};
      ::poll(&ready, 1, -1);
    } else {
      // A regular file stores fewer bytes than asked only when the disk is
      // full; the retry then reports ENOSPC, which is code 101 too.
      error = written == 0 ? ENOSPC : errno;
      break;
    }
  }
  used_ = 0;
  whole_ = 0;
  if (error != 0) {
    failed_ = true;
    raise_file_error(error, true, sites_.write);
  }
}

void TextOutput::close() {
  flush();
  if (owns_fd_) {
    const int fd = fd_;
    fd_ = -1;
    owns_fd_ = false;
    if (active_output == this) active_output = nullptr;
    if (::close(fd) != 0) raise_file_error(errno, true, sites_.close);
  }
  if (active_output == this) active_output = nullptr;
}

void TextOutput::write_whole_lines_quietly() {
  if (failed_ || fd_ < 0 || whole_ == 0) return;
  ssize_t ignored = ::write(fd_, buffer_, whole_);
  (void)ignored;
  whole_ = 0;
  used_ = 0;
}

}  // namespace zuk
