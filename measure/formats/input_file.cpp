/*
 * Reads a whole file into memory in two layers. The lower one opens the path, checks the
 * descriptor with fstat and then reads block by block, recording each outcome in a BoundedRead
 * instead of throwing. The upper one turns a recorded failure into an InputFileError sentence, and
 * hands over the bytes only when there is none.
 */
#include "measure/formats/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zuk::zuk_run {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  // Copying is deleted because two owners would close the same descriptor twice.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string kind_of(unsigned mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "no regular file";
}

}  // namespace

BoundedRead read_bounded(const std::string& path, std::size_t limit) {
  BoundedRead r;
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    r.error = errno;
    r.failed_open = true;
    return r;
  }
  struct stat st {};
  // Asks about the open descriptor, not the path, so the file checked is the file read even if the
  // path is renamed meanwhile.
  if (::fstat(fd.get(), &st) != 0) {
    r.error = errno;
    return r;
  }
  r.mode = st.st_mode;
  if (!S_ISREG(st.st_mode)) {
    r.not_regular = true;
    return r;
  }
  if (static_cast<unsigned long long>(st.st_size) > limit) {
    r.too_large = true;
    return r;
  }
  // The size has passed the limit check, so this asks for at most limit bytes up front.
  r.bytes.reserve(static_cast<std::size_t>(st.st_size));
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), block, sizeof block);
    if (n == 0) return r;
    if (n < 0) {
      if (errno == EINTR) continue;
      r.error = errno;
      return r;
    }
    // The size may be wrong (a file in /proc says 0) or grow: the bound
    // holds for what is read.
    if (r.bytes.size() + static_cast<std::size_t>(n) > limit) {
      // Blocks read earlier stay in bytes, so a caller must look at the flags before using them.
      r.too_large = true;
      return r;
    }
    r.bytes.append(block, static_cast<std::size_t>(n));
  }
}

std::string read_input_file(const std::string& path, const std::string& what, std::size_t limit) {
  BoundedRead r = read_bounded(path, limit);
  if (r.error != 0) throw InputFileError("cannot read " + what + " " + path + ": " + std::strerror(r.error));
  if (r.not_regular) {
    throw InputFileError(what + " " + path + " is " + kind_of(r.mode) +
                         ", not a regular file; zuk-run reads it only from a file");
  }
  if (r.too_large) {
    throw InputFileError(what + " " + path + " is larger than " +
                         (limit == INPUT_FILE_LIMIT ? std::string(INPUT_FILE_LIMIT_TEXT)
                                                    : std::to_string(limit) + " bytes") +
                         ", more than zuk-run reads");
  }
  return std::move(r.bytes);
}

}  // namespace zuk::zuk_run
