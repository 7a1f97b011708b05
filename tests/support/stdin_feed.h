// Standard input of this very process fed with given bytes, for tests that
// run the frame loop in-process (it reads fd 0 with raw reads). While a
// StdinFeed lives, fd 0 is the read end of a pipe that a writer thread
// fills and then closes (the end of the stream); the destructor puts the
// old fd 0 back, which also ends a writer whose reader stopped early.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zuk::test_support {

class StdinFeed {
 public:
  explicit StdinFeed(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    saved_ = ::dup(STDIN_FILENO);
    if (saved_ < 0 || ::dup2(fds[0], STDIN_FILENO) < 0) throw std::runtime_error("dup failed");
    ::close(fds[0]);
    const int out = fds[1];
    writer_ = std::thread([this, out] {
      // A reader that stops early closes the pipe: EPIPE, not a signal.
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      std::size_t done = 0;
      while (done < bytes_.size()) {
        const ssize_t n = ::write(out, bytes_.data() + done, bytes_.size() - done);
        if (n > 0) {
          done += static_cast<std::size_t>(n);
        } else if (!(n < 0 && errno == EINTR)) {
          break;
        }
      }
      ::close(out);
    });
  }
  StdinFeed(const StdinFeed&) = delete;
  StdinFeed& operator=(const StdinFeed&) = delete;
  ~StdinFeed() {
    ::dup2(saved_, STDIN_FILENO);  // closes the pipe's read end
    ::close(saved_);
    writer_.join();
  }

 private:
  std::vector<std::uint8_t> bytes_;
  int saved_ = -1;
  std::thread writer_;
};

}  // namespace zuk::test_support
