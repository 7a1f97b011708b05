#include "runs/calibration_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "core/number_text.h"
#include "core/precision.h"
#include "runs/output_breaks.h"
#include "runs/text_output.h"

namespace zuk {
namespace {

// 20 decimals are asked for and 18 written (the writer's most): the
// file's lines are what they have always been.
constexpr int AVERAGE_DECIMALS = 20;

Extended average(float sum, std::int64_t loud_frames) { return ext(sum) / ext(loud_frames); }

// Byte-by-byte reading through a small fixed buffer. The file stays
// non-blocking, so that neither a file without end (/dev/zero) nor a pipe
// whose writer sends nothing can hold the run up for ever: reading stops
// with a runtime error after CAL_FILE_BYTES_MAX bytes, or when no byte comes
// for CAL_FILE_WAIT_MS.
class ByteReader {
 public:
  explicit ByteReader(int fd) : fd_(fd) {}

  // The next byte, or -1 at the end of the file.
  int peek() {
    if (pos_ == len_ && !fill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  void skip() { ++pos_; }
  // True at the end of the file: no byte left, or a Ctrl-Z next.
  bool at_end() {
    const int c = peek();
    return c < 0 || c == CTRL_Z;
  }

 private:
  bool fill() {
    if (total_ >= CAL_FILE_BYTES_MAX) raise_runtime_error(ERR_READ_FAULT, site::CAL_FILE_TOO_LONG);
    for (;;) {
      const ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
      if (got > 0) {
        pos_ = 0;
        len_ = static_cast<std::size_t>(got);
        total_ += len_;
        return true;
      }
      if (got == 0) return false;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) raise_file_error(errno, false, site::CAL_READ);
      // A writer is there but has sent nothing yet (a pipe, a terminal).
      pollfd ready{fd_, POLLIN, 0};
      int polled = 0;
      do {
        polled = ::poll(&ready, 1, CAL_FILE_WAIT_MS);
      } while (polled < 0 && errno == EINTR);
      if (polled == 0) raise_runtime_error(ERR_READ_FAULT, site::CAL_FILE_SILENT);
      if (polled < 0) raise_file_error(errno, false, site::CAL_READ);
    }
  }

  int fd_;
  char buffer_[4096];
  std::size_t pos_ = 0, len_ = 0;
  std::size_t total_ = 0;  // bytes read so far
};

// One line's value, as the file holds it.
float value_of_text(std::string_view text) {
  Extended value = 0;
  if (!parse_real(text, value)) raise_runtime_error(ERR_INVALID_NUMERIC, site::CAL_VALUE);
  return to_single_checked(value, site::CAL_VALUE_RANGE);
}

float read_value(ByteReader& in) {
  for (int c = in.peek(); c >= 0 && c <= ' ' && c != CTRL_Z; c = in.peek()) in.skip();
  char text[CAL_VALUE_TEXT_MAX];
  std::size_t len = 0;
  for (int c = in.peek(); c > ' ' && len < CAL_VALUE_TEXT_MAX; c = in.peek()) {
    text[len++] = static_cast<char>(c);
    in.skip();
  }
  if (len == 0) return 0;
  return value_of_text(std::string_view(text, len));
}

void skip_rest_of_line(ByteReader& in) {
  for (int c = in.peek(); c >= 0 && c != CTRL_Z; c = in.peek()) {
    in.skip();
    if (c == '\r') {
      if (in.peek() == '\n') in.skip();
      return;
    }
  }
}

}  // namespace

template <std::size_t Bins>
bool load_calibration(const std::string& name, float (&cal_spectrum)[Bins]) {
  // Non-blocking open, so that a FIFO without a writer cannot hold the run
  // up (it then reads as empty); reading waits a bounded time.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return false;
  }
  try {
    ByteReader in(fd);
    for (std::size_t i = 0; i < Bins; ++i) {
      if (in.at_end()) break;
      cal_spectrum[i] = read_value(in);
      skip_rest_of_line(in);
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) raise_file_error(errno, false, site::CAL_CLOSE);
  return true;
}

template <std::size_t Bins>
void write_calibration(const std::string& name, const float (&sums)[Bins], std::int64_t loud_frames) {
  // The file is written whole or, after a failure, as far as it got: a
  // break by the user waits until it is complete.
  BreakHold hold;
  TextOutput out;
  out.open(name, {site::CAL_CREATE, site::CAL_WRITE, site::CAL_WRITE_CLOSE});
  for (std::size_t k = 0; k < Bins; ++k) {
    out.put_real(average(sums[k], loud_frames), 0, AVERAGE_DECIMALS);
    out.end_line();
  }
  out.close();
}

float calibration_value(float sum, std::int64_t loud_frames) {
  char text[REAL_TEXT_MAX];
  return value_of_text(std::string_view(text, write_real(text, average(sum, loud_frames), 0, AVERAGE_DECIMALS)));
}

template bool load_calibration(const std::string&, BinPowers<10>&);
template bool load_calibration(const std::string&, BinPowers<11>&);
template bool load_calibration(const std::string&, BinPowers<12>&);
template void write_calibration(const std::string&, const BinPowers<10>&, std::int64_t);
template void write_calibration(const std::string&, const BinPowers<11>&, std::int64_t);
template void write_calibration(const std::string&, const BinPowers<12>&, std::int64_t);

}  // namespace zuk
