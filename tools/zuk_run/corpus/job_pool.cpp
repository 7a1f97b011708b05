#include "tools/zuk_run/corpus/job_pool.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zuk::zuk_run {
namespace {

// The jobs still to hand out, and the outcomes on their way from the
// workers to the calling thread.
class Board {
 public:
  Board(std::size_t count, std::size_t window) : slots_(count), window_(window) {}

  // The next job for a worker, once fewer than `window` outcomes wait before
  // it; none when all are taken or given up.
  std::optional<std::size_t> next_job() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return next_ == slots_.size() || next_ < delivered_ + window_; });
    if (next_ == slots_.size()) return std::nullopt;
    return next_++;
  }

  void put(std::size_t i, JobOutcome outcome) {
    {
      const std::lock_guard lock(mutex_);
      slots_[i] = std::move(outcome);
    }
    changed_.notify_all();
  }

  JobOutcome take(std::size_t i) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return slots_[i].has_value(); });
    JobOutcome outcome = std::move(*slots_[i]);
    slots_[i].reset();
    return outcome;
  }

  // Outcome i is delivered: the next job may start.
  void delivered(std::size_t i) {
    {
      const std::lock_guard lock(mutex_);
      delivered_ = i + 1;
    }
    changed_.notify_all();
  }

  // No job is handed out from now on.
  void give_up() {
    {
      const std::lock_guard lock(mutex_);
      next_ = slots_.size();
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<JobOutcome>> slots_;
  std::size_t window_;
  std::size_t next_ = 0;
  std::size_t delivered_ = 0;
};

}  // namespace

unsigned worker_count(unsigned asked, std::size_t jobs) {
  unsigned n = asked != 0 ? asked : std::thread::hardware_concurrency();
  if (n == 0) n = 1;
  return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(n, jobs)));
}

void run_jobs_in_order(std::size_t count, unsigned workers, const std::function<JobOutcome(std::size_t)>& job,
                       const std::function<void(std::size_t, JobOutcome)>& deliver) {
  Board board(count, 2 * static_cast<std::size_t>(workers));
  std::vector<std::jthread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      while (const std::optional<std::size_t> i = board.next_job()) board.put(*i, job(*i));
    });
  }
  try {
    for (std::size_t i = 0; i < count; ++i) {
      deliver(i, board.take(i));
      board.delivered(i);
    }
  } catch (...) {
    board.give_up();
    throw;  // the threads are joined on the way out
  }
}

}  // namespace zuk::zuk_run
