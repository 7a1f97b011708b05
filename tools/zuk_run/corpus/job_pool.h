// Running the recordings' jobs side by side: a few worker threads take the
// jobs in the order of the command line, and the calling thread gets every
// outcome in that same order, each as soon as it and those before it are
// done, so the results and messages of a run do not depend on which job
// finished first. A job starts only when fewer than 2 × workers outcomes
// wait before it, so what waits for its turn (results in the scratch
// folder) stays bounded however long the batch.
#pragma once

#include <cstddef>
#include <functional>

#include "tools/zuk_run/jobs/zuk_job.h"

namespace zuk::zuk_run {

// How many workers to start: `asked` (0: one per processor), at least one
// and never more than there are jobs.
unsigned worker_count(unsigned asked, std::size_t jobs);

// Runs job(0) .. job(count - 1) on `workers` threads and calls
// deliver(i, outcome) on the calling thread for i = 0, 1, ... in turn.
// `job` must not throw (run_job does not); should `deliver` throw, the
// workers finish the jobs they hold and the exception goes on.
void run_jobs_in_order(std::size_t count, unsigned workers, const std::function<JobOutcome(std::size_t)>& job,
                       const std::function<void(std::size_t, JobOutcome)>& deliver);

}  // namespace zuk::zuk_run
