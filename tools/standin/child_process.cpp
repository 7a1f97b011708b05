/*
 * Starts a program on three channels and tracks it until it is reaped. The constructor makes the
 * channels, spawns the child and enters its pid in a process-wide set guarded by a mutex;
 * kill_every_child walks that set. Reaping, by polling or by blocking, stores the status and then
 * takes the pid out of the set. From then on pid_ is -1, which turns later signals and waits into
 * no-ops.
 */
#include "tools/standin/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

namespace zuk::standin {
namespace {

[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Adds the flag to those already set, since F_SETFL replaces them all.
void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) throw_errno("fcntl");
}

// Makes a pipe or socket pair; ends[0] is the reading end for a pipe.
void make_channel(int ends[2], bool seqpacket) {
  const int made = seqpacket ? ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends)
                             : ::pipe2(ends, O_CLOEXEC);
  if (made < 0) throw_errno(seqpacket ? "socketpair" : "pipe2");
}

// The parts of posix_spawn's arguments that need cleaning up.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
  }
};

// The children not yet reaped, for kill_every_child. Never destroyed: it
// may be used while the process ends.
std::mutex& children_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::set<pid_t>& running_children() {
  static auto* pids = new std::set<pid_t>;
  return *pids;
}

}  // namespace

// A negative pid addresses a process group. Nothing is reaped here; each pid stays in the set
// until its own ChildProcess collects it.
void ChildProcess::kill_every_child() {
  const std::lock_guard lock(children_mutex());
  for (const pid_t pid : running_children()) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
}

// Without an argument this just closes. The new fd must not be the one already held, which is
// closed first.
void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

ChildProcess::ChildProcess(const ChildOptions& options) {
  int ends[2];
  make_channel(ends, options.seqpacket_stdin);
  // The child's ends are locals, so they close when the constructor returns or throws. If we kept
  // the writing ends of its outputs open, reading them would never meet end of file.
  UniqueFd child_in(ends[0]);
  in_.reset(ends[1]);
  make_channel(ends, false);
  UniqueFd child_out(ends[1]);
  out_.reset(ends[0]);
  make_channel(ends, false);
  UniqueFd child_err(ends[1]);
  err_.reset(ends[0]);
  for (const int fd : {in_.get(), out_.get(), err_.get()}) set_nonblocking(fd);

  // The child changes directory before it starts the program.
  std::string path = options.path;
  // A relative path is therefore fixed to our folder first: bin/zuk started from /src becomes
  // /src/bin/zuk, whatever working_dir is.
  if (!options.working_dir.empty()) path = std::filesystem::absolute(path).string();
  std::vector<std::string> arg_texts{path};
  arg_texts.insert(arg_texts.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // These pointers lead into arg_texts, which must not change again before the spawn.
  for (std::string& text : arg_texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  SpawnSetup setup;
  // dup2 onto 0, 1 and 2 clears close-on-exec there; all our other fds close.
  ::posix_spawn_file_actions_adddup2(&setup.actions, child_in.get(), 0);
  ::posix_spawn_file_actions_adddup2(&setup.actions, child_out.get(), 1);
  ::posix_spawn_file_actions_adddup2(&setup.actions, child_err.get(), 2);
  if (!options.working_dir.empty()) {
    ::posix_spawn_file_actions_addchdir_np(&setup.actions, options.working_dir.c_str());
  }
  // Ignored signals and the blocked mask would otherwise pass through exec into the child.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, sig);
  sigset_t nothing_blocked;
  sigemptyset(&nothing_blocked);
  ::posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  ::posix_spawnattr_setsigmask(&setup.attributes, &nothing_blocked);
  ::posix_spawnattr_setpgroup(&setup.attributes, 0);
  ::posix_spawnattr_setflags(
      &setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  pid_t pid = -1;
  // Held across the start, so that kill_every_child finds the child once
  // it exists.
  const std::lock_guard lock(children_mutex());
  const int error =
      ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  // posix_spawn returns its error instead of setting errno. After this throw the destructor does
  // not run, but the members still close our ends.
  if (error != 0) throw std::system_error(error, std::generic_category(), "cannot start " + path);
  pid_ = pid;
  running_children().insert(pid);
}

// The kill comes first, as wait blocks until the child ends.
ChildProcess::~ChildProcess() {
  if (!reaped()) {
    kill_all();
    wait();
  }
}

void ChildProcess::signal(int sig) const {
  if (!reaped()) ::kill(pid_, sig);
}

void ChildProcess::kill_all() const {
  if (reaped()) return;
  ::kill(-pid_, SIGKILL);  // the group: helpers the child started die too
  ::kill(pid_, SIGKILL);
}

// Polls about once a millisecond. The child is checked before the clock, so one that has already
// ended is reaped even when `until` is past.
bool ChildProcess::reap_until(Clock::time_point until) {
  while (!reaped()) {
    int wait_status = 0;
    const pid_t done = ::waitpid(pid_, &wait_status, WNOHANG);
    if (done == pid_) {
      record(wait_status);
      break;
    }
    if (done < 0 && errno != EINTR) throw_errno("waitpid");
    if (Clock::now() >= until) return false;
    const timespec pause{0, 1'000'000};  // 1 ms
    ::nanosleep(&pause, nullptr);
  }
  return true;
}

// Does not throw, unlike reap_until, and so suits the destructor. If waitpid fails, the status
// keeps its defaults and the child still counts as reaped.
void ChildProcess::wait() {
  if (reaped()) return;
  int wait_status = 0;
  pid_t done = -1;
  do {
    done = ::waitpid(pid_, &wait_status, 0);
  } while (done < 0 && errno == EINTR);
  if (done == pid_) {
    record(wait_status);
  } else {
    forget();
  }
}

// An exit with 3 is stored as true, 3, 0; a death by SIGKILL as false, -1, 9.
void ChildProcess::record(int wait_status) {
  status_.exited = WIFEXITED(wait_status);
  status_.exit_status = status_.exited ? WEXITSTATUS(wait_status) : -1;
  status_.term_signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  forget();
}

void ChildProcess::forget() {
  const std::lock_guard lock(children_mutex());
  // Must come before pid_ is cleared, which is the key to erase.
  running_children().erase(pid_);
  pid_ = -1;
}

}  // namespace zuk::standin
