// A text file written line by line: the result file or the calibration
// file, or standard output for an empty name.
//
// Lines are gathered in a fixed buffer and written in whole lines only: a
// regular file with one write(2) per buffer-full, anything else (a pipe, a
// terminal) with one write per PIPE_BUF bytes at most, which a pipe takes
// whole or not at all. The whole lines not yet written are registered
// with the break handling (runs/output_breaks.h), which writes them at a break
// by the user and, after a runtime error, before the report.
#pragma once

#include <limits.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "core/number_text.h"
#include "core/runtime_error.h"
#include "runs/output_breaks.h"

namespace zuk {

struct TextOutputSites {
  ErrorPlace create, write, close;
};

class TextOutput {
 public:
  static constexpr std::size_t CAPACITY = 64 * 1024;
  static constexpr std::size_t LONGEST_LINE = 2048;
  static_assert(2 * LONGEST_LINE <= PIPE_BUF, "a line must fit the atomic writes of a pipe");

  TextOutput() = default;
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;
  ~TextOutput();

  // Creates (or empties) the file; an empty name is standard output. A
  // failure is a runtime error with the MS-DOS number of the errno.
  void open(const std::string& name, const TextOutputSites& sites);

  void put(char c) { buffer_[used_++] = c; }
  void put(std::string_view text) {
    std::memcpy(buffer_ + used_, text.data(), text.size());
    used_ += text.size();
  }
  void put_real(long double value, int width, int decimals) {
    used_ += write_real(buffer_ + used_, value, width, decimals);
  }
  // Ends the line with CR LF; the line is then whole and will be written.
  void end_line();

  // Writes what is gathered and closes the file (standard output stays open).
  void close();

 private:
  void flush();

  int fd_ = -1;
  bool owns_fd_ = false;
  std::size_t flush_at_ = 0;  // a line end beyond this many bytes writes the buffer
  TextOutputSites sites_{};
  char buffer_[CAPACITY + LONGEST_LINE];
  std::size_t used_ = 0;
  HeldLines held_;  // buffer_[held_.sent, held_.whole): whole lines not yet written
};

}  // namespace zuk
