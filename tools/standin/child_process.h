// A child process started with its stdin, stdout and stderr connected to us,
// for the stand-in host.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace zuk::standin {

// Owns one file descriptor and closes it.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// How a child ended, as waitpid tells it.
struct ChildStatus {
  bool exited = false;   // ended by exit, with exit_status
  int exit_status = -1;  // -1 unless exited
  int term_signal = 0;   // the signal that killed it, 0 if none
};

struct ChildOptions {
  std::string path;               // the program, not looked up in PATH
  std::vector<std::string> args;  // argv[1..]; argv[0] is the path
  std::string working_dir;        // empty: ours
  bool seqpacket_stdin = false;   // stdin a SOCK_SEQPACKET socket, not a pipe
};

// Starts the program with posix_spawn, no shell. It gets default handling
// of SIGPIPE, SIGINT, SIGTERM, SIGHUP and SIGQUIT and no blocked signals,
// whatever ours are, and a process group of its own. Our ends of its three
// standard streams are non-blocking and close-on-exec. A child still
// running when this object goes is killed and reaped.
class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // Throws std::system_error when the program cannot be started (with the
  // reason, e.g. no such file) or the pipes cannot be made.
  explicit ChildProcess(const ChildOptions& options);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  UniqueFd& stdin_end() { return in_; }
  UniqueFd& stdout_end() { return out_; }
  UniqueFd& stderr_end() { return err_; }

  bool reaped() const { return pid_ <= 0; }
  // Sends `sig` to the child; nothing once it is reaped.
  void signal(int sig) const;
  // SIGKILL to the child's whole process group.
  void kill_all() const;
  // Reaps the child if it ends before `until`; false if it is still running.
  bool reap_until(Clock::time_point until);
  // Reaps the child, waiting as long as it takes (after kill_all, not long).
  void wait();
  // How it ended; meaningful once reaped.
  const ChildStatus& status() const { return status_; }

  // SIGKILL to the process group of every child still running, of every
  // ChildProcess in this process: for a program that is being stopped.
  static void kill_every_child();

 private:
  void record(int wait_status);
  void forget();  // reaped: no longer running

  pid_t pid_ = -1;  // > 0 while not reaped
  ChildStatus status_;
  UniqueFd in_, out_, err_;
};

}  // namespace zuk::standin
