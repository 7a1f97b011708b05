// A break by the user (SIGINT, SIGTERM, SIGHUP) and what it still writes.
//
// The outputs that gather lines (the result file, the calibration file)
// register what a break may still write: their whole lines not yet written
// (HeldLines). A break then ends the process with status 0 and no report,
// after writing those lines:
//   - only whole lines, never a part of one, and none twice;
//   - within BREAK_WAIT_MS: an output that takes no more bytes by then (a
//     host that has stopped reading) keeps what it has, so a break always
//     ends the process, whatever the output does;
//   - a second break while the first is carried out changes nothing.
// Only a regular file is written in large pieces; anything else (a pipe, a
// socket, a terminal) is written in pieces of at most PIPE_BUF bytes of
// whole lines, which a pipe takes whole or not at all, so a write that a
// break cuts short has written no part of a line.
#pragma once

#include <atomic>
#include <cstddef>

#include <sys/types.h>

namespace zuk {

// How long a break waits for an output to take the lines it holds.
inline constexpr int BREAK_WAIT_MS = 500;

// Installs the handlers for SIGINT, SIGTERM and SIGHUP.
void install_break_handlers();

// What one output may still write at a break: bytes[sent, whole) are whole
// lines not yet written to fd. The owner stores bytes first and publishes
// them by raising `whole`; only write_held_lines (or a break) raises `sent`.
struct HeldLines {
  int fd = -1;
  const char* bytes = nullptr;
  std::atomic<std::size_t> sent{0};
  std::atomic<std::size_t> whole{0};
  static_assert(std::atomic<std::size_t>::is_always_lock_free, "read by the break handler");
};

// Registers (and unregisters) an output's held lines. At most a few outputs
// are open at once; more is a fault of the program and aborts it.
void hold_lines(HeldLines& lines);
void release_lines(HeldLines& lines);

// The owner's write of its held lines: one write(2) of bytes[sent, whole)
// to fd, what went out added to `sent`; the result and errno are those of
// the write. A break that comes during the write takes effect right after
// it (the write then ends early with EINTR or a short count).
ssize_t write_held_lines(HeldLines& lines);

// After a runtime error: writes the held lines of every open output,
// ignoring failures (a break meanwhile ends the process as usual).
void keep_written_lines();

// Holds a break back while alive, so that a file written in this scope is
// written whole: a break that comes meanwhile takes effect when the last
// hold ends, or after BREAK_WAIT_MS, whichever comes first (so a file that
// cannot be written cannot keep a break from ending the process). Holds nest.
class BreakHold {
 public:
  BreakHold();
  ~BreakHold();
  BreakHold(const BreakHold&) = delete;
  BreakHold& operator=(const BreakHold&) = delete;
};

}  // namespace zuk
