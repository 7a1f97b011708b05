// The whole of a zuk-run: the command line parsed, checked and planned,
// the recordings measured (or merged), the results and the summary written.
#pragma once

#include <string>
#include <vector>

namespace zuk::zuk_run {

// Runs zuk-run with `args` (argv[1..]); returns the exit status: 0 when
// every recording was measured, 1 when one was not (or a segment source
// matched nothing), 2 for a command line that cannot be used.
int run_main(const std::vector<std::string>& args);

}  // namespace zuk::zuk_run
