/*
 * Writes an output under a temporary name and renames it over the target once it is synced and
 * closed; devices and pipes are opened and written directly. An object moves from open, through
 * complete(), to placed by commit() or removed by discard(), and fd_ and temporary_ record how far
 * it has come. Making and renaming the temporary file happen under the break lock, so the list of
 * files a break removes stays in step with the disk.
 */
#include "tools/zuk_run/files/atomic_output.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "tools/zuk_run/files/break_guard.h"
#include "tools/zuk_run/files/file_digest.h"

namespace zuk::zuk_run {
namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Numbers the temporary files of this process.
std::atomic<unsigned> temporary_count{0};

// The file a path leads to: links followed, so that the link itself stays.
std::string resolved(const std::string& path) {
  // Given a null buffer, realpath allocates the result, which has to be freed here once copied.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;  // not there yet (or a dangling link: replaced)
  std::string out(real);
  ::free(real);
  return out;
}

}  // namespace

void write_all(int fd, std::string_view bytes, const std::string& name) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      fail("cannot write " + name);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void copy_file_to(int fd, const std::string& path, const std::string& name, std::uint64_t from) {
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) fail("cannot open " + path);
  // Closes the input and puts errno back before fail reads it, since close may change it.
  auto failed = [in](const std::string& what) {
    const int error = errno;
    ::close(in);
    errno = error;
    fail(what);
  };
  if (from > 0 && ::lseek(in, static_cast<off_t>(from), SEEK_SET) < 0) failed("cannot read " + path);
  for (;;) {
    const ssize_t n = ::sendfile(fd, in, nullptr, 1 << 30);
    if (n > 0) continue;
    if (n == 0) {
      ::close(in);
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == ENOSYS) break;  // no kernel copy to this file
    failed("cannot write " + name);
  }
  // What sendfile has not taken goes through our memory, from where it stopped.
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed("cannot read " + path);
    if (n == 0) break;
    // write_all throws by itself and not through failed, so the input is closed here before the
    // exception goes on.
    try {
      write_all(fd, std::string_view(buffer, static_cast<std::size_t>(n)), name);
    } catch (...) {
      ::close(in);
      throw;
    }
  }
  ::close(in);
}

AtomicOutput::AtomicOutput(const std::string& path) : name_(path), target_(resolved(path)) {
  struct stat st {};
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      fail("cannot create " + name_);
    }
    // The path is known to exist, so there is no O_CREAT.
    fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd_ < 0) fail("cannot create " + name_);
    direct_ = true;
    return;
  }
  const std::filesystem::path target(target_);
  // The temporary file shares the target's folder because rename works only within one file
  // system. A bare "take1.csv" has no parent, so "." is used.
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
  // Made and registered under the break's lock, so that a break from any
  // thread finds the temporary file either not there or its to remove.
  const auto hold = hold_breaks();
  for (;;) {
    temporary_ = folder + "/." + target.filename().string() + ".zuk-run-" +
                 std::to_string(::getpid()) + "-" + std::to_string(temporary_count++);
    // O_EXCL refuses a name already in use, and the loop then takes the next number. For a new
    // results/take1.csv in process 812 the names run results/.take1.csv.zuk-run-812-0, then -1.
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) break;
    if (errno != EEXIST) {
      temporary_.clear();
      fail("cannot create " + name_);
    }
  }
  remove_on_break(temporary_);
  // The mask drops the file type bits: 0100640 becomes 0640. Unlike the mode given to open,
  // fchmod's is not cut by the umask.
  if (exists) ::fchmod(fd_, st.st_mode & 07777);
}

AtomicOutput::~AtomicOutput() { discard(); }

void AtomicOutput::write(std::string_view bytes) { write_all(fd_, bytes, name_); }

void AtomicOutput::write_file(const std::string& path, std::uint64_t from) { copy_file_to(fd_, path, name_, from); }

// Reads the temporary file back by name, so it works before and after complete(), but not once
// commit() has cleared temporary_.
std::string AtomicOutput::digest() const {
  if (direct_ || temporary_.empty()) throw std::logic_error(name_ + " has no digest: it is not a file written whole");
  return sha256_of_file(temporary_);
}

void AtomicOutput::complete() {
  // Already closed: commit() after an explicit complete() passes through here without syncing
  // again.
  if (fd_ < 0) return;
  if (direct_) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail("cannot write " + name_);
    return;
  }
  // EINVAL means the file does not support syncing, which is not taken as a failed write.
  if (::fsync(fd_) != 0 && errno != EINVAL) {
    const int error = errno;
    discard();
    errno = error;
    fail("cannot write " + name_);
  }
  const int fd = fd_;
  // Cleared first, so that discard() does not close the descriptor a second time.
  fd_ = -1;
  if (::close(fd) != 0) {
    const int error = errno;
    discard();
    errno = error;
    fail("cannot write " + name_);
  }
}

void AtomicOutput::commit() {
  complete();
  if (temporary_.empty()) return;
  // A break finds either a temporary file to remove or a placed one, not the moment between. The
  // lock is recursive, so discard() and keep_on_break() can take it again.
  const auto hold = hold_breaks();
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    discard();
    errno = error;
    fail("cannot create " + name_);
  }
  keep_on_break(temporary_);
  temporary_.clear();
}

// Does nothing after commit() or when repeated, as fd_ is then -1 and temporary_ empty. errno is
// restored for callers that report it afterwards.
void AtomicOutput::discard() {
  const int error = errno;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    // Unlisted only after the unlink: in the other order, a break between the two would leave the
    // file behind.
    keep_on_break(temporary_);
    temporary_.clear();
  }
  errno = error;
}

}  // namespace zuk::zuk_run
