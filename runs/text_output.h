// A text file written line by line: the result file or the calibration
// file, or standard output for an empty name.
//
// Lines are gathered in a fixed buffer and written with one write(2) per
// buffer-full. Only whole lines are ever written: a break by the user
// (SIGINT, SIGTERM, SIGHUP) writes the complete lines gathered so far and
// ends the process with status 0, and after a runtime error main() keeps
// them too (keep_written_lines).
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "core/number_text.h"
#include "core/runtime_error.h"

namespace zuk {

struct TextOutputSites {
  ErrorPlace create, write, close;
};

class TextOutput {
 public:
  static constexpr std::size_t CAPACITY = 64 * 1024;
  static constexpr std::size_t LONGEST_LINE = 2048;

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

  // Writes the whole lines gathered so far, ignoring any failure. For the
  // ends of the process that are not the normal close.
  void write_whole_lines_quietly();

 private:
  void flush();

  int fd_ = -1;
  bool owns_fd_ = false;
  bool failed_ = false;
  TextOutputSites sites_{};
  char buffer_[CAPACITY + LONGEST_LINE];
  std::size_t used_ = 0;
  volatile std::size_t whole_ = 0;  // bytes of whole lines in buffer_
};

// Installs the handlers for a break by the user.
void install_break_handlers();

// After a runtime error: write the whole lines of the open output, if any.
void keep_written_lines();

// Holds SIGINT, SIGTERM and SIGHUP back while alive, so that a file
// written in this scope is written whole; a held break takes effect after.
class BreakHold {
 public:
  BreakHold();
  ~BreakHold();
  BreakHold(const BreakHold&) = delete;
  BreakHold& operator=(const BreakHold&) = delete;

 private:
  sigset_t previous_;  // restored at the end, so holds nest
};

}  // namespace zuk
