#include "host/host_link.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "core/number_text.h"

namespace zuk {
namespace {

RuntimeError pending_error{0, {0, 0}};
bool error_pending = false;

void write_hex_word(std::string& out, std::uint16_t word) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  for (int i = 0; i < 4; ++i) {
    out += DIGITS[(word >> 12) & 0xF];
    word = static_cast<std::uint16_t>(word << 4);
  }
}

}  // namespace

void write_raw(const void* bytes, std::size_t count) {
  ssize_t ignored = ::write(STDOUT_FILENO, bytes, count);
  (void)ignored;
}

std::size_t read_raw(void* buffer, std::size_t count) {
  for (;;) {
    ssize_t got = ::read(STDIN_FILENO, buffer, count);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A non-blocking standard input: wait until something is there.
      pollfd fd{STDIN_FILENO, POLLIN, 0};
      ::poll(&fd, 1, -1);
      continue;
    }
    return 0;
  }
}

void send_message(std::string_view text) {
  if (text.empty()) text = "initiate_binary_IO";
  if (text.size() > MESSAGE_MAX) text = text.substr(0, MESSAGE_MAX);
  write_raw(text.data(), text.size());
}

std::string read_reply() {
  char buffer[REPLY_MAX];
  std::size_t got = read_raw(buffer, REPLY_MAX);
  return std::string(buffer, got);
}

double ask_number(std::string_view prompt) {
  send_message(prompt);
  return to_double_checked(parse_real_or_zero(read_reply()), site::REPLY_NUMBER);
}

std::string ask_text(std::string_view prompt) {
  send_message(prompt);
  return read_reply();
}

void install_exit_report() {
  std::signal(SIGPIPE, SIG_IGN);
  std::atexit(exit_report);
}

void set_pending_error(const RuntimeError& error) {
  pending_error = error;
  error_pending = true;
}

std::string error_report_text(int code, ErrorPlace place) {
  std::string text = "error_cmd= code = ";
  char digits[24];
  text.append(digits, write_integer(digits, code));
  text += " addr = ";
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
