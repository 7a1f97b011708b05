/*
 * Carries prompts out and replies in over standard output and standard input, one system call at a
 * time. A query sends its prompt first and takes what the next read returns as the whole reply, so
 * nothing else may read in between. Numeric queries use the same path and then parse the reply.
 */
#include "host/host_link.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "core/number_text.h"
#include "host/protocol_texts.h"

namespace zuk {

void open_missing_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    // Only EBADF means that the number is closed; after another failure it is left alone.
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is this one: the ones below are open.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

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
  // An empty write puts nothing into a pipe, so the host would not notice it.
  if (text.empty()) text = protocol::INITIATE_BINARY_IO;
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

}  // namespace zuk
