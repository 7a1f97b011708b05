/*
 * Reads whole files into memory and sends results to a file or to standard output through raw
 * descriptors, with no buffer kept between calls. Writing a whole file is one pass through a sink:
 * open, write, close. Failures travel in errno up to the one helper that throws, so cleanup on the
 * way there has to keep errno intact.
 */
#include "tools/zuk_run/file_output.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zuk::zuk_run {
namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void write_all(int fd, std::string_view bytes, const std::string& name) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno. EIO gives fail an error to report, and throwing ends a
      // loop that would make no progress.
      if (n == 0) errno = EIO;
      fail("cannot write " + name);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// An open file descriptor, closed when it goes; errno survives the close.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) fail("cannot open " + path);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    const int error = errno;
    ::close(fd_);
    errno = error;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string read_whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open " + path);
  std::string text;
  struct stat st {};
  // The size is only a hint that saves reallocations: the loop reads to the end, so a file
  // reporting size 0 is still read whole.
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
  ResultSink sink(path);
  sink.write(bytes);
  sink.close();
}

// fd_ starts as 1, so writing needs no special case for standard output, and owned_ keeps that
// descriptor from being closed. name_ depends on owned_, which is declared, and so set, before it.
ResultSink::ResultSink(const std::string& path)
    : fd_(1), owned_(!path.empty() && path != "-"), name_(owned_ ? path : "standard output") {
  if (owned_) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) fail("cannot create " + path);
  }
}

ResultSink::~ResultSink() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

void ResultSink::write(std::string_view bytes) { write_all(fd_, bytes, name_); }

void ResultSink::write_file(const std::string& path) {
  const OpenFile in(path);
  for (;;) {
    // The null offset makes sendfile advance the input's own position, which is why the read loop
    // below can carry on without a seek.
    const ssize_t n = ::sendfile(fd_, in.get(), nullptr, 1 << 30);
    if (n > 0) continue;
    if (n == 0) return;
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == ENOSYS) break;  // no kernel copy to this sink
    fail("cannot write " + name_);
  }
  // What sendfile has not taken goes through our memory, from where it stopped.
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot read " + path);
    if (n == 0) return;
    write_all(fd_, std::string_view(buffer, static_cast<std::size_t>(n)), name_);
  }
}

void ResultSink::close() {
  if (!owned_ || fd_ < 0) return;
  const int fd = fd_;
  // Cleared before the close is tried, so that after a failure neither a second call nor the
  // destructor closes the same number again.
  fd_ = -1;
  if (::close(fd) != 0) fail("cannot write " + name_);
}

}  // namespace zuk::zuk_run
