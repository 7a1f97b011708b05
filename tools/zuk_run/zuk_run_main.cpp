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

#include "tools/zuk_run/break_guard.h"
#include "tools/zuk_run/calibration_context.h"
#include "tools/zuk_run/frequency_limits.h"
#include "tools/zuk_run/job_pool.h"
#include "tools/zuk_run/open_file_budget.h"
#include "tools/zuk_run/progress_line.h"
#include "tools/zuk_run/recording_folders.h"
#include "tools/zuk_run/result_destination.h"
#include "tools/zuk_run/run_summary.h"
#include "tools/zuk_run/segment_job.h"
#include "tools/zuk_run/segment_options.h"
#include "tools/zuk_run/segment_output.h"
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

// Where the results go, as a break and the summary name it.
RunSummary summary_for(const Options& o) {
  if (o.calibrate) return {o.recordings, Destination::calibration, "--calibrate " + *o.calibrate};
  if (o.out_dir) return {o.recordings, Destination::one_per_recording, *o.out_dir};
  if (o.output && !o.output->empty() && *o.output != "-") {
    return {o.recordings, Destination::one_file, "-o " + *o.output};
  }
  return {o.recordings, Destination::standard_output, "standard output"};
}

// Tells a break what became of the recordings while the run's state lasts.
struct BreakReport {
  explicit BreakReport(const RunSummary& summary) {
    set_break_report([&summary] { return summary.break_text(); });
  }
  BreakReport(const BreakReport&) = delete;
  BreakReport& operator=(const BreakReport&) = delete;
  ~BreakReport() { set_break_report(nullptr); }
};

// Every recording measured, its messages and warnings shown and its result
// written, in the order given; with `segments`, segment by segment, and the
// summary and figures written at the end. True when all of it succeeded.
bool measure_all(const Options& o, const std::string& zuk_path, ResultDestination& destination,
                 RunSummary& summary, const SegmentPlan* segments) {
  std::optional<SegmentOutputs> segment_outputs;
  if (segments) segment_outputs.emplace(o, *segments);
  const std::size_t count = o.recordings.size();
  const RecordingFolders folders(count);
  ProgressLine progress(count, ::isatty(2) == 1);
  const BreakReport report(summary);
  std::string note;
  const unsigned workers = jobs_within_file_limit(worker_count(o.jobs, count), note);
  if (!note.empty()) progress.say("zuk-run: " + note);
  bool all_ok = destination.begin(progress);
  run_jobs_in_order(
      count, workers,
      [&](std::size_t i) {
        summary.set(i, JobState::running);
        progress.started();
        JobOutcome outcome =
            segments ? run_segment_job(o, *segments, zuk_path, o.recordings[i], folders.folder(i))
                     : run_job(o, zuk_path, o.recordings[i], folders.folder(i));
        progress.finished();
        summary.set(i, outcome.ok ? JobState::measured : JobState::failed);
        return outcome;
      },
      [&](std::size_t i, JobOutcome outcome) {
        for (const std::string& m : outcome.messages) progress.say("zuk-run: " + o.recordings[i] + ": " + m);
        for (const std::string& w : outcome.warnings) {
          progress.say("zuk-run: " + o.recordings[i] + ": warning: " + w);
        }
        summary.add_warnings(i, outcome.warnings.size());
        if (segment_outputs && !segment_outputs->add(outcome)) all_ok = false;
        if (!destination.deliver(i, outcome, progress)) all_ok = false;
        folders.remove(i);
      });
  if (!destination.finish(progress)) all_ok = false;
  if (const std::string text = summary.final_text(); !text.empty()) progress.say(text);
  progress.clear();
  if (segment_outputs && !segment_outputs->write()) all_ok = false;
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
    RunSummary summary = summary_for(o);
    std::optional<ResultDestination> destination;
    try {
      destination.emplace(o, summary);
    } catch (const std::invalid_argument& e) {
      say_error(e.what());
      return EXIT_USAGE;
    }
    note_unchecked_calibration(o);
    std::optional<SegmentPlan> segments;
    if (segment_mode(o)) segments = make_segment_plan(o);
    return measure_all(o, zuk_path, *destination, summary, segments ? &*segments : nullptr) ? 0 : EXIT_FAILED;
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
  try {
    zuk::zuk_run::start_break_watch();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zuk-run: %s\n", e.what());
    return 1;
  }
  return zuk::zuk_run::run_main(std::vector<std::string>(argv + 1, argv + argc));
}
