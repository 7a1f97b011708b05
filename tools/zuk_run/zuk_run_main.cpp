// zuk-run: measures recordings with zuk, playing its host application.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/zuk_run/calibration_context.h"
#include "tools/zuk_run/frequency_limits.h"
#include "tools/zuk_run/job_pool.h"
#include "tools/zuk_run/progress_line.h"
#include "tools/zuk_run/recording_folders.h"
#include "tools/zuk_run/result_destination.h"
#include "tools/zuk_run/zuk_job.h"
#include "tools/zuk_run/zuk_location.h"
#include "tools/zuk_run/zuk_run_options.h"

namespace zuk::zuk_run {
namespace {

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

void say_error(const std::string& text) { std::fprintf(stderr, "zuk-run: %s\n", text.c_str()); }

void note_unchecked_calibration(const Options& o) {
  if (!o.cal || std::filesystem::exists(context_path(*o.cal))) return;
  say_error("note: " + *o.cal + " has no " + std::filesystem::path(context_path(*o.cal)).filename().string() +
            " beside it (as when zuk made it for its host): whether its sampling rate, window and scale "
            "fit the recordings cannot be checked");
}

// Every recording measured, its messages shown and its result written, in
// the order given. True when all of it succeeded.
bool measure_all(const Options& o, const std::string& zuk_path, ResultDestination& destination) {
  const std::size_t count = o.recordings.size();
  const RecordingFolders folders(count);
  ProgressLine progress(count, ::isatty(2) == 1);
  bool all_ok = destination.begin(progress);
  run_jobs_in_order(
      count, worker_count(o.jobs, count),
      [&](std::size_t i) {
        progress.started();
        JobOutcome outcome = run_job(o, zuk_path, o.recordings[i], folders.folder(i));
        progress.finished();
        return outcome;
      },
      [&](std::size_t i, JobOutcome outcome) {
        for (const std::string& m : outcome.messages) progress.say("zuk-run: " + o.recordings[i] + ": " + m);
        if (!outcome.ok || !destination.deliver(i, outcome, progress)) all_ok = false;
      });
  if (!destination.finish(progress)) all_ok = false;
  progress.clear();
  return all_ok;
}

int run_main(const std::vector<std::string>& args) {
  Options o;
  try {
    o = parse_options(args);
  } catch (const UsageError& e) {
    say_error(e.what());
    std::fprintf(stderr, "Try 'zuk-run --help' for the options.\n");
    return EXIT_USAGE;
  }
  if (o.help) {
    std::fputs(help_text().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : EXIT_FAILED;
  }
  if (o.version) {
    std::printf("zuk-run %s\n", ZUK_RUN_VERSION);
    return std::fflush(stdout) == 0 ? 0 : EXIT_FAILED;
  }
  if (const std::vector<std::string> errors = frequency_limit_errors(o); !errors.empty()) {
    for (const std::string& e : errors) say_error(e);
    std::fprintf(stderr, "Try 'zuk-run --help' for the options.\n");
    return EXIT_USAGE;
  }
  try {
    const std::string zuk_path = locate_zuk(o.zuk_path);
    std::optional<ResultDestination> destination;
    try {
      destination.emplace(o);
    } catch (const std::invalid_argument& e) {
      say_error(e.what());
      return EXIT_USAGE;
    }
    note_unchecked_calibration(o);
    return measure_all(o, zuk_path, *destination) ? 0 : EXIT_FAILED;
  } catch (const std::exception& e) {
    say_error(e.what());
    return EXIT_FAILED;
  }
}

}  // namespace
}  // namespace zuk::zuk_run

int main(int argc, char** argv) {
  // A closed standard output is reported as a failed write, not a SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  return zuk::zuk_run::run_main(std::vector<std::string>(argv + 1, argv + argc));
}
