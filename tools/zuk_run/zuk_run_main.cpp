// zuk-run: parses its command line, plans and runs (tools/zuk_run/run_main.h).
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/zuk_run/files/break_guard.h"
#include "tools/zuk_run/cli/run_main.h"

int main(int argc, char** argv) {
  // A closed standard output is reported as a failed write, not a SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    zuk::zuk_run::start_break_watch();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zuk-run: %s\n", e.what());
    return 1;
  }
  const int status = zuk::zuk_run::run_main(std::vector<std::string>(argv + 1, argv + argc));
  zuk::zuk_run::end_when_broken();
  return status;
}
