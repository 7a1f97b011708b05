/*
 * Reads whole files and delivers results either to a file, handed to an AtomicOutput and placed at
 * close, or to standard output. For standard output, bytes gather in pending_ and leave it as
 * whole lines after each addition; an unfinished last line waits there until more bytes or close()
 * complete the output.
 */
#include "tools/zuk_run/files/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

#include "tools/zuk_run/files/break_guard.h"

namespace zuk::zuk_run {

std::string read_whole_file(const std::string& path) {
  auto fail = [&](const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open " + path);
  std::string text;
  struct stat st {};
  // Only a hint that saves reallocations; the loop below decides where the file ends.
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

// If the write throws, commit() is not reached and the destructor of out removes the temporary
// file.
void write_whole_file(const std::string& path, std::string_view bytes) {
  AtomicOutput out(path);
  out.write(bytes);
  out.commit();
}

ResultSink::ResultSink(const std::string& path)
    : name_(path.empty() || path == "-" ? "standard output" : path) {
  if (!path.empty() && path != "-") {
    file_ = std::make_unique<AtomicOutput>(path);
    return;
  }
  struct stat st {};
  // When fstat fails, standard output is treated as no pipe.
  pipe_ = ::fstat(1, &st) == 0 && S_ISFIFO(st.st_mode);
  chunk_ = pipe_ ? PIPE_BUF : std::size_t{65536};
}

void ResultSink::put_lines() {
  std::string_view rest(pending_);
  while (!rest.empty()) {
    // Takes as many whole lines as fit in a chunk. With chunk_ 4096 and line ends at offsets 3000
    // and 4500, the first write is 3001 bytes and the next 1500.
    std::size_t end = rest.substr(0, std::min(rest.size(), chunk_)).rfind('\n');
    if (end == std::string_view::npos) end = rest.find('\n');  // a line longer than a chunk
    if (end == std::string_view::npos) break;
    const std::string_view lines = rest.substr(0, end + 1);
    // Declared outside the condition so that the lock lasts through write_all; for a pipe it stays
    // empty and locks nothing.
    std::unique_lock<std::timed_mutex> hold;
    if (!pipe_) hold = hold_line();
    write_all(1, lines, name_);
    rest.remove_prefix(lines.size());
  }
  // rest is a view into pending_, so the written part is erased once, after the loop has finished
  // with the view.
  pending_.erase(0, pending_.size() - rest.size());
}

void ResultSink::write(std::string_view bytes) {
  if (file_) {
    file_->write(bytes);
    return;
  }
  pending_.append(bytes);
  put_lines();
}

void ResultSink::write_file(const std::string& path, std::uint64_t from) {
  if (file_) {
    file_->write_file(path, from);
    return;
  }
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + path);
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{in};
  if (from > 0 && ::lseek(in, static_cast<off_t>(from), SEEK_SET) < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot read " + path);
  }
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(in, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "cannot read " + path);
    if (n == 0) return;
    pending_.append(block, static_cast<std::size_t>(n));
    // Emptied after each block, so pending_ grows only by a block and an unfinished line, not by
    // the whole file.
    put_lines();
  }
}

void ResultSink::close() {
  if (file_) {
    file_->commit();
    return;
  }
  if (!pending_.empty()) {
    const auto hold = hold_line();
    write_all(1, pending_, name_);
    pending_.clear();
  }
}

}  // namespace zuk::zuk_run
