/*
 * Lowers the number of parallel jobs to what the process's descriptor limit can carry, after
 * trying to raise the soft limit.
 */
#include "tools/zuk_run/files/open_file_budget.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>

namespace zuk::zuk_run {
namespace {

// Descriptors open now; 0 when they cannot be counted.
unsigned open_now() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  unsigned count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count > 0 ? count - 1 : 0;  // less the folder's own
}

}  // namespace

// `wanted` must be at least 1, since std::clamp needs a lower bound no greater than the upper one.
unsigned jobs_within_file_limit(unsigned wanted, std::string& note) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return wanted;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return wanted;
  const rlim_t used = open_now() + FILES_KEPT;
  // With a limit of 256 and 4 descriptors open, used is 20 and room is 236 / 8 = 29; the
  // comparison keeps the unsigned subtraction from wrapping round.
  const rlim_t room = limit.rlim_cur > used ? (limit.rlim_cur - used) / FILES_PER_JOB : 0;
  const unsigned jobs = static_cast<unsigned>(std::clamp<rlim_t>(room, 1, wanted));
  if (jobs < wanted) {
    note = "the open-file limit (" + std::to_string(limit.rlim_cur) + ") leaves room for " +
           std::to_string(jobs) + (jobs == 1 ? " recording" : " recordings") +
           " at a time, not " + std::to_string(wanted) + "; zuk-run measures that many at once";
  }
  return jobs;
}

}  // namespace zuk::zuk_run
