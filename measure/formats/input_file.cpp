#include "measure/formats/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zuk::zuk_run {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "no regular file";
}

}  // namespace

std::string read_input_file(const std::string& path, const std::string& what, std::size_t limit) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused
  // just below.
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) throw InputFileError("cannot read " + what + " " + path + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    throw InputFileError("cannot read " + what + " " + path + ": " + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) {
    throw InputFileError(what + " " + path + " is " + kind_of(st.st_mode) +
                         ", not a regular file; zuk-run reads it only from a file");
  }
  const std::string too_large = what + " " + path + " is larger than " +
                                (limit == INPUT_FILE_LIMIT ? std::string(INPUT_FILE_LIMIT_TEXT)
                                                           : std::to_string(limit) + " bytes") +
                                ", more than zuk-run reads";
  if (static_cast<unsigned long long>(st.st_size) > limit) throw InputFileError(too_large);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), block, sizeof block);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw InputFileError("cannot read " + what + " " + path + ": " + std::strerror(errno));
    }
    // The file may have grown since fstat.
    if (bytes.size() + static_cast<std::size_t>(n) > limit) throw InputFileError(too_large);
    bytes.append(block, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace zuk::zuk_run
