#include "runs/output_breaks.h"

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>

namespace zuk {
namespace {

// The handler ends the process itself, unless the main program is inside a
// write of held lines (whose count it cannot know yet) or a BreakHold: then
// it leaves the break pending and returns, and the main program carries the
// break out as soon as the write has returned (no SA_RESTART: a blocked
// write returns at once) or the hold ends. A hold that outlasts
// BREAK_WAIT_MS is cut short by a timer (SIGALRM). Every flag below is
// written by one side and read by the other across a signal fence.

constexpr int MAX_OUTPUTS = 4;
std::atomic<HeldLines*> outputs[MAX_OUTPUTS];

volatile sig_atomic_t writing = 0;        // the main program is in write_held_lines
volatile sig_atomic_t hold_depth = 0;     // BreakHolds alive
volatile sig_atomic_t break_pending = 0;  // a break came and waits for one of the two
volatile sig_atomic_t overdue = 0;        // ... for longer than BREAK_WAIT_MS
volatile sig_atomic_t ending = 0;         // the break is being carried out
std::atomic<std::int64_t> break_deadline_ns{0};
static_assert(std::atomic<HeldLines*>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free,
              "read by the break handler");

timer_t overdue_timer;
bool have_overdue_timer = false;

void fence() { std::atomic_signal_fence(std::memory_order_seq_cst); }

std::int64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The signals that end the process at a break, and the overdue timer's.
sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGALRM);
  return set;
}

// Waits until fd takes bytes, until deadline_ns at the latest (< 0: no
// deadline); false when it will take none by then. Safe in a handler.
bool wait_writable(int fd, std::int64_t deadline_ns) {
  for (;;) {
    int wait_ms = -1;
    if (deadline_ns >= 0) {
      const std::int64_t left_ns = deadline_ns - now_ns();
      wait_ms = left_ns <= 0 ? 0 : static_cast<int>((left_ns + 999'999) / 1'000'000);
    }
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0 && (p.revents & POLLOUT) != 0;
  }
}

// Writes what `lines` holds, as far as its fd takes it by deadline_ns. A
// short write goes on where it stopped. Safe in a handler.
void drain(HeldLines& lines, std::int64_t deadline_ns) {
  for (;;) {
    const std::size_t sent = lines.sent.load(std::memory_order_acquire);
    const std::size_t whole = lines.whole.load(std::memory_order_acquire);
    if (sent >= whole || !wait_writable(lines.fd, deadline_ns)) return;
    const ssize_t written = ::write(lines.fd, lines.bytes + sent, whole - sent);
    if (written > 0) {
      lines.sent.store(sent + static_cast<std::size_t>(written), std::memory_order_release);
    } else if (written == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      return;
    }
  }
}

// A break by the user: the held lines of every output, then status 0 and
// no report. From the handler or from the main program.
[[noreturn]] void carry_out_break() {
  const sigset_t set = ending_signals();
  sigprocmask(SIG_BLOCK, &set, nullptr);  // so a later break cannot come in between
  ending = 1;
  fence();
  const std::int64_t deadline_ns = break_deadline_ns.load(std::memory_order_relaxed);
  for (std::atomic<HeldLines*>& slot : outputs) {
    if (HeldLines* lines = slot.load(std::memory_order_acquire)) drain(*lines, deadline_ns);
  }
  _exit(EXIT_SUCCESS);
}

extern "C" void on_overdue(int) {
  const int saved_errno = errno;
  if (!ending && break_pending) {
    overdue = 1;
    if (!writing) carry_out_break();
  }
  errno = saved_errno;
}

void arm_overdue_timer(std::int64_t deadline_ns) {
  if (!have_overdue_timer) return;
  struct sigaction action{};
  action.sa_handler = on_overdue;
  action.sa_mask = ending_signals();
  sigaction(SIGALRM, &action, nullptr);
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(deadline_ns / 1'000'000'000);
  when.it_value.tv_nsec = static_cast<long>(deadline_ns % 1'000'000'000);
  timer_settime(overdue_timer, TIMER_ABSTIME, &when, nullptr);
}

extern "C" void on_break(int) {
  const int saved_errno = errno;
  if (!ending && !break_pending) {
    const std::int64_t deadline_ns = now_ns() + std::int64_t{BREAK_WAIT_MS} * 1'000'000;
    break_deadline_ns.store(deadline_ns, std::memory_order_relaxed);
    fence();
    if (!writing && hold_depth == 0) carry_out_break();
    break_pending = 1;
    if (hold_depth > 0) arm_overdue_timer(deadline_ns);
  }
  errno = saved_errno;  // the main program goes on where it was
}

// After the main program's write of held lines, or at the end of a hold.
void take_pending_break() {
  fence();
  if (break_pending && (hold_depth == 0 || overdue)) carry_out_break();
}

}  // namespace

void install_break_handlers() {
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGALRM;
  have_overdue_timer = timer_create(CLOCK_MONOTONIC, &event, &overdue_timer) == 0;

  struct sigaction action{};
  action.sa_handler = on_break;
  action.sa_mask = ending_signals();  // the handler is never entered twice
  action.sa_flags = 0;                // no SA_RESTART: a blocked write returns
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

void hold_lines(HeldLines& lines) {
  for (std::atomic<HeldLines*>& slot : outputs) {
    if (slot.load() == &lines) return;
  }
  for (std::atomic<HeldLines*>& slot : outputs) {
    HeldLines* empty = nullptr;
    if (slot.compare_exchange_strong(empty, &lines)) return;
  }
  std::abort();  // more outputs open at once than the program ever opens
}

void release_lines(HeldLines& lines) {
  for (std::atomic<HeldLines*>& slot : outputs) {
    HeldLines* mine = &lines;
    slot.compare_exchange_strong(mine, nullptr);
  }
}

ssize_t write_held_lines(HeldLines& lines) {
  writing = 1;
  fence();
  const std::size_t sent = lines.sent.load(std::memory_order_relaxed);
  const std::size_t whole = lines.whole.load(std::memory_order_relaxed);
  const ssize_t written = ::write(lines.fd, lines.bytes + sent, whole - sent);
  const int write_errno = errno;
  if (written > 0) lines.sent.store(sent + static_cast<std::size_t>(written), std::memory_order_release);
  fence();
  writing = 0;
  take_pending_break();
  errno = write_errno;
  return written;
}

void keep_written_lines() {
  for (std::atomic<HeldLines*>& slot : outputs) {
    HeldLines* lines = slot.load(std::memory_order_acquire);
    if (lines == nullptr) continue;
    while (lines->sent.load() < lines->whole.load() && wait_writable(lines->fd, -1)) {
      const ssize_t written = write_held_lines(*lines);
      if (written <= 0 && (written == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))) break;
    }
  }
}

BreakHold::BreakHold() {
  hold_depth = hold_depth + 1;  // volatile: no ++
  fence();
}

BreakHold::~BreakHold() {
  fence();
  hold_depth = hold_depth - 1;
  take_pending_break();
}

}  // namespace zuk
