/*
 * Reports a runtime error to the host while the process exits. The error is recorded first and
 * waits in two variables of this file until the exit handler sends it and clears them; with none
 * pending, the handler writes nothing. The handler is registered with atexit, so it runs on a
 * return from main or a call of exit, but not on _exit or a fatal signal.
 */
#include "host/process_end.h"

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>

#include "core/number_text.h"
#include "host/host_link.h"
#include "host/protocol_texts.h"

namespace zuk {
namespace {

RuntimeError pending_error{0, {0, 0}};
bool error_pending = false;

void write_hex_word(std::string& out, std::uint16_t word) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  for (int i = 0; i < 4; ++i) {
    // The highest four bits go out first and zeros are kept: 0x01AF gives "01AF".
    out += DIGITS[(word >> 12) & 0xF];
    word = static_cast<std::uint16_t>(word << 4);
  }
}

}  // namespace

void install_exit_report() {
  std::signal(SIGPIPE, SIG_IGN);
  std::atexit(exit_report);
}

void set_pending_error(const RuntimeError& error) {
  pending_error = error;
  error_pending = true;
}

std::string error_report_text(int code, ErrorPlace place) {
  std::string text(protocol::ERROR_REPORT_HEAD);
  char digits[24];
  text.append(digits, write_integer(digits, code));
  text += protocol::ERROR_REPORT_ADDR;
  write_hex_word(text, place.segment);
  text += ':';
  write_hex_word(text, place.offset);
  return text;
}

void exit_report() {
  if (error_pending) {
    char scratch[3];
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (::poll(&fd, 1, EXIT_REPORT_WAIT_MS) > 0) {
      ssize_t ignored = ::read(STDIN_FILENO, scratch, sizeof scratch);
      (void)ignored;
    }
    const char zeros[3] = {0, 0, 0};
    write_raw(zeros, sizeof zeros);
    send_message(error_report_text(pending_error.code, pending_error.place));
  }
  error_pending = false;
  pending_error = RuntimeError{0, {0, 0}};
}

}  // namespace zuk
