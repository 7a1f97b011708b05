// How many recordings can be measured at once within the open-file limit.
// Each job holds a few descriptors (the recording, its ends of zuk's three
// pipes, and zuk's ends while it starts); with more jobs than the limit
// allows, starts and opens would fail with EMFILE.
#pragma once

#include <string>

namespace zuk::zuk_run {

// Descriptors one job may hold at a time, and those kept for the main
// thread (the output, a result being copied, standard streams).
inline constexpr unsigned FILES_PER_JOB = 8;
inline constexpr unsigned FILES_KEPT = 16;

// Raises the soft open-file limit to the hard one, then gives the number of
// jobs, at most `wanted` and at least 1, that the limit leaves room for
// beside the descriptors open now. When that is fewer than `wanted`,
// `note` gets a sentence saying so (else it is left alone).
unsigned jobs_within_file_limit(unsigned wanted, std::string& note);

}  // namespace zuk::zuk_run
