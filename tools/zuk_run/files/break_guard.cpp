#include "tools/zuk_run/files/break_guard.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>

#include "tools/standin/child_process.h"

namespace zuk::zuk_run {
namespace {

// Never destroyed: a break may come while the process is ending.
std::recursive_mutex& break_mutex() {
  static auto* mutex = new std::recursive_mutex;
  return *mutex;
}

// Guarded by break_mutex().
std::set<std::string>& doomed() {
  static auto* paths = new std::set<std::string>;
  return *paths;
}
std::timed_mutex& line_mutex() {
  static auto* mutex = new std::timed_mutex;
  return *mutex;
}
std::function<std::string()>& report() {
  static auto* text = new std::function<std::string()>;
  return *text;
}

// Every signal whose default action ends the process and that can be
// caught, except the ones a fault raises in the faulting thread (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS) and SIGPIPE, which is ignored.
sigset_t break_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                        SIGPROF, SIGXCPU, SIGXFSZ, SIGIO, SIGPWR, SIGSTKFLT}) {
    sigaddset(&set, sig);
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
  return set;
}

void say(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(2, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Removes path and everything in it. A zuk just killed (SIGKILL is not yet
// taken when kill returns) or a job's thread may still add a file while
// the folder is emptied, which leaves it behind: so it is tried again, for
// a short while, until nothing is left.
void remove_whole(const std::string& path) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    std::error_code missing;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, missing))) return;
    ::usleep(10'000);
  }
}

std::atomic<bool>& broken() {
  static std::atomic<bool> flag{false};
  return flag;
}

[[noreturn]] void end_by(int sig) {
  const auto hold = hold_breaks();  // never given back: the process ends here
  // The line being written to standard output is finished first, and no
  // other begins; a write that takes longer (a stopped terminal) does not
  // hold the break.
  std::unique_lock line(line_mutex(), std::defer_lock);
  if (line.try_lock_for(std::chrono::milliseconds(500))) line.release();
  standin::ChildProcess::kill_every_child();
  for (const std::string& path : doomed()) remove_whole(path);
  const char* name = ::strsignal(sig);
  std::string text = ::isatty(2) == 1 ? "\r\033[K" : "";  // below a progress line
  text += "zuk-run: stopped by signal " + std::to_string(sig) +
                     (name != nullptr ? std::string(" (") + name + ")" : std::string()) + "\n";
  if (report()) {
    const std::string lines = report()();
    if (!lines.empty()) text += lines + "\n";
  }
  say(text);
  // Ends the process by the same signal, as its default action would have,
  // but without a core dump (SIGQUIT, SIGXCPU): a break is no crash.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  ::signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

}  // namespace

void start_break_watch() {
  const sigset_t set = break_signals();
  const int error = ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_sigmask");
  std::thread([set] {
    for (;;) {
      int sig = 0;
      if (::sigwait(&set, &sig) == 0) {
        broken().store(true);
        end_by(sig);
      }
    }
  }).detach();
}

std::unique_lock<std::timed_mutex> hold_line() { return std::unique_lock(line_mutex()); }

bool break_pending() { return broken().load(); }

void end_when_broken() {
  if (!break_pending()) return;
  for (;;) ::pause();  // the break's thread ends the process
}

std::unique_lock<std::recursive_mutex> hold_breaks() {
  return std::unique_lock(break_mutex());
}

void remove_on_break(const std::string& path) {
  const auto hold = hold_breaks();
  doomed().insert(path);
}

void keep_on_break(const std::string& path) {
  const auto hold = hold_breaks();
  doomed().erase(path);
}

void set_break_report(std::function<std::string()> text) {
  const auto hold = hold_breaks();
  report() = std::move(text);
}

}  // namespace zuk::zuk_run
