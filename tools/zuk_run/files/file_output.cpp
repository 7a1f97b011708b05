#include "tools/zuk_run/files/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zuk::zuk_run {

std::string read_whole_file(const std::string& path) {
  auto fail = [&](const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open " + path);
  std::string text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      fail("cannot read " + path);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

void write_whole_file(const std::string& path, std::string_view bytes) {
  AtomicOutput out(path);
  out.write(bytes);
  out.commit();
}

ResultSink::ResultSink(const std::string& path)
    : name_(path.empty() || path == "-" ? "standard output" : path) {
  if (!path.empty() && path != "-") file_ = std::make_unique<AtomicOutput>(path);
}

void ResultSink::write(std::string_view bytes) {
  if (file_) {
    file_->write(bytes);
  } else {
    write_all(1, bytes, name_);
  }
}

void ResultSink::write_file(const std::string& path, std::uint64_t from) {
  if (file_) {
    file_->write_file(path, from);
  } else {
    copy_file_to(1, path, name_, from);
  }
}

void ResultSink::close() {
  if (file_) file_->commit();
}

}  // namespace zuk::zuk_run
