#include "tools/zuk_run/files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace zuk::zuk_run {

std::string file_kind_text(mode_t mode) {
  if (S_ISFIFO(mode)) return "a pipe (a FIFO)";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string read_input_file(const std::string& path, const InputKind& kind) {
  // O_NONBLOCK: a FIFO opens at once (and is refused below); it changes
  // nothing for a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + path);
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw std::system_error(errno, std::generic_category(), "cannot read " + path);
  if (!S_ISREG(st.st_mode)) {
    std::string text = std::string(kind.what) + " " + path + " is " + file_kind_text(st.st_mode) + ", not a file";
    if (*kind.not_a_file != '\0') text += ": " + std::string(kind.not_a_file);
    throw InputFileError(text);
  }
  const auto too_large = [&] {
    return InputFileError(std::string(kind.what) + " " + path + " holds more than " + kind.bound_text +
                          ", the most zuk-run reads of it (" + kind.typical + "): is it the right file?");
  };
  if (st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) > kind.bound) throw too_large();
  // The size may be wrong (a file in /proc says 0) or change: the bound
  // holds for what is read.
  std::string text;
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "cannot read " + path);
    if (n == 0) return text;
    if (text.size() + static_cast<std::size_t>(n) > kind.bound) throw too_large();
    text.append(block, static_cast<std::size_t>(n));
  }
}

}  // namespace zuk::zuk_run
