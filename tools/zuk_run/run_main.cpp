// The run of zuk-run over its recordings: what main() does once it has its arguments.
#include "tools/zuk_run/run_main.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tools/zuk_run/break_guard.h"
#include "tools/zuk_run/calibration_context.h"
#include "tools/zuk_run/corpus.h"
#include "tools/zuk_run/frequency_limits.h"
#include "tools/zuk_run/job_pool.h"
#include "tools/zuk_run/merge.h"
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

// A recording as the reports name it: with its manifest line, when it has one.
std::string shown_name(const CorpusEntry& e) {
  return e.origin.empty() ? e.recording : e.origin + " (" + e.recording + ")";
}

// Where the results go, as a break and the summary name it.
RunSummary summary_for(const Options& o, const std::vector<CorpusEntry>& entries) {
  std::vector<std::string> names;
  for (const CorpusEntry& e : entries) names.push_back(shown_name(e));
  // The first test that holds decides, so --calibrate goes before --out-dir and that before -o. An
  // -o that is empty or "-" means standard output.
  if (o.calibrate) return {names, Destination::calibration, "--calibrate " + *o.calibrate};
  if (o.out_dir) return {names, Destination::one_per_recording, *o.out_dir};
  if (o.output && !o.output->empty() && *o.output != "-") {
    return {names, Destination::one_file, "-o " + *o.output};
  }
  return {names, Destination::standard_output, "standard output"};
}

// Tells a break what became of the recordings while the run's state lasts.
struct BreakReport {
  // Captures the summary by reference, so the summary must outlive this object; the destructor
  // takes the report away before that reference can dangle.
  explicit BreakReport(const RunSummary& summary) {
    set_break_report([&summary] { return summary.break_text(); });
  }
  BreakReport(const BreakReport&) = delete;
  BreakReport& operator=(const BreakReport&) = delete;
  ~BreakReport() { set_break_report(nullptr); }
};

// Every recording of `entries` (also in o.recordings) measured, its
// messages and warnings shown and its result written, in the order given;
// with `segments`, segment by segment, and the summary and figures written
// at the end. Returns the entries that failed, as shown_name() names them
// (or the output that failed).
std::vector<std::string> measure_all(const Options& o, const std::vector<CorpusEntry>& entries,
                                     const std::string& zuk_path, ResultDestination& destination,
                                     RunSummary& summary, const SegmentPlan* segments) {
  std::optional<SegmentOutputs> segment_outputs;
  if (segments) segment_outputs.emplace(o, *segments);
  bool outputs_ok = true;
  const std::size_t count = o.recordings.size();
  std::vector<std::string> failed;
  const RecordingFolders folders(count);
  ProgressLine progress(count, ::isatty(2) == 1);
  const BreakReport report(summary);
  // --split auto: the processors left over by the recordings measure
  // pieces of them (segments are not split). Every piece is a zuk of its
  // own, within the file limit.
  const unsigned wanted_workers = worker_count(o.jobs, count);
  // A given --jobs stands for the number of processors. hardware_concurrency() may return 0 when
  // the number is not known, hence the 1.
  const unsigned processors = o.jobs != 0 ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
  // With --split auto, 8 processors and 3 recordings give 8 / 3 = 2 pieces each; 20 recordings
  // give 0, raised to 1. The inner 1 keeps an empty list from dividing by zero.
  const auto wanted_pieces = static_cast<unsigned>(
      segments != nullptr ? 1
      : o.split_auto      ? std::max<std::size_t>(1, processors / std::max<std::size_t>(1, count))
                          : static_cast<std::size_t>(o.split_pieces));
  std::string note;
  // The limit is asked for every zuk that may run at once. Wanting 3 workers of 4 pieces asks for
  // 12; were 7 allowed, all 3 workers would stay and each would get 7 / 3 = 2 pieces, so 6 zuks
  // run. Recordings side by side thus come before pieces.
  const unsigned slots = jobs_within_file_limit(wanted_workers * wanted_pieces, note);
  const unsigned workers = std::min(wanted_workers, slots);
  const int pieces = static_cast<int>(std::max(1u, std::min(wanted_pieces, slots / workers)));
  if (!note.empty()) progress.say("zuk-run: " + note);
  // Before any delivery, because the CSV header has to come first in the single destination. A
  // failure is kept until the end.
  const bool begun = destination.begin(progress);
  run_jobs_in_order(
      count, workers,
      [&](std::size_t i) {
        // This first function may run for several recordings at once, so it keeps to entry i and
        // folder i besides the shared summary and progress line. The second one takes the outcomes
        // in the order of the list.
        summary.set(i, JobState::running);
        progress.started();
        // Filled only for a recording with a label of its own, which spares the others the copy;
        // declared outside the if because as_listed refers to it until the job ends.
        Options labelled;
        if (entries[i].label) {
          labelled = o;  // the manifest's label for this recording
          labelled.label = entries[i].label;
        }
        const Options& as_listed = entries[i].label ? labelled : o;
        JobOutcome outcome =
            segments ? run_segment_job(as_listed, *segments, zuk_path, o.recordings[i], folders.folder(i))
                     : run_job(as_listed, zuk_path, o.recordings[i], folders.folder(i), pieces);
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
        // Before deliver(), so that the rows for --merge are in place before the result is. A
        // false here does not hold the result back.
        if (segment_outputs && !segment_outputs->add(outcome)) outputs_ok = false;
        if (!destination.deliver(i, outcome, progress)) failed.push_back(shown_name(entries[i]));
        folders.remove(i);
      });
  const bool finished = destination.finish(progress);
  if (const std::string text = summary.final_text(); !text.empty()) progress.say(text);
  // The progress line is cleared before write(), which prints its errors straight to standard
  // error.
  progress.clear();
  if (segment_outputs && !segment_outputs->write()) outputs_ok = false;
  // A non-empty list is what makes run_main() fail, so an output that broke with no recording to
  // blame is named in its place. When a recording failed, the list already does this.
  if ((!begun || !finished) && failed.empty()) failed.push_back(o.output.value_or("standard output"));
  // Also reached when segments matched nothing, which add() reports as false.
  if (!outputs_ok && failed.empty()) failed.push_back(o.summary.value_or("the segment outputs"));
  return failed;
}

// One message per line of `text`.
void say_lines(const std::string& text) {
  // The <= lets the last piece through: "a\nb" gives two messages and an empty text gives one
  // empty message, after which start lies past the end.
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    say_error(text.substr(start, end - start));
    start = end + 1;
  }
}

// A list of what was not done, after the count.
void say_list(const std::string& count_and_what, const std::vector<std::string>& items) {
  say_error(count_and_what);
  for (const std::string& item : items) std::fprintf(stderr, "  %s\n", item.c_str());
}

// Joins the result files in the order of the work list. Returns 0 only when none is missing and no
// entry was set aside; otherwise both kinds are listed together.
int merge_all(const Options& o, const WorkList& work) {
  std::vector<std::string> files;
  for (const CorpusEntry& e : work.entries) files.push_back(result_path(o, e.recording));
  try {
    const MergeOutcome merged = merge_results(files, o.csv, o.output.value_or(""), o.keep_going);
    if (merged.missing.empty() && work.set_aside.empty()) return 0;
    std::vector<std::string> not_joined = work.set_aside;
    for (const std::string& m : merged.missing) not_joined.push_back("no result file " + m);
    say_list(std::to_string(not_joined.size()) + " not joined:", not_joined);
  } catch (const MergeError& e) {
    say_lines(e.what());
  }
  return EXIT_FAILED;
}

}  // namespace

// Goes through the checks before the measuring: options, frequency limits, the list of work, zuk
// itself, the destination, then the segment plan and measure_all(). Exceptions from planning and
// measuring end here as a message and an exit status.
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
    // Standard output is buffered, so a failed write may show only at the flush.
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
    WorkList work;
    try {
      work = plan_work(o);
    } catch (const CorpusError& e) {
      say_lines(e.what());
      say_error("nothing was measured; with --keep-going the rest is, and these are listed at the end");
      return EXIT_FAILED;
    }
    for (const std::string& n : work.notes) say_error(n);
    // Joining needs no zuk and no scratch folders, so it leaves before those are sought or made.
    if (o.merge) return merge_all(o, work);
    if (work.already_complete > 0) {
      say_error(std::to_string(work.already_complete) +
                " recordings already measured, kept as they are (--resume)");
    }
    if (work.measured_again > 0) {
      say_error(std::to_string(work.measured_again) +
                " results were made with other settings (or have no settings file) and are "
                "measured again (--resume)");
    }
    // The list is rebuilt from the planned work, so that index i means the same recording in
    // o.recordings, work.entries, the summary and the folders.
    o.recordings.clear();
    for (const CorpusEntry& e : work.entries) {
      o.recordings.push_back(e.recording);
      if (!e.textgrid.empty()) o.listed_textgrids[e.recording] = e.textgrid;
    }
    const std::string zuk_path = locate_zuk(o.zuk_path);
    // Declared before the destination, which is given a reference to it and so must be destroyed
    // first.
    RunSummary summary = summary_for(o, work.entries);
    std::optional<ResultDestination> destination;
    try {
      // Only a command-line fault found here ends with status 2; a folder or file that cannot be
      // made goes to the outer catch and gives 1.
      destination.emplace(o, summary);
    } catch (const std::invalid_argument& e) {
      say_error(e.what());
      return EXIT_USAGE;
    }
    note_unchecked_calibration(o);
    std::optional<SegmentPlan> segments;
    if (segment_mode(o)) segments = make_segment_plan(o);
    const std::vector<std::string> failed =
        measure_all(o, work.entries, zuk_path, *destination, summary, segments ? &*segments : nullptr);
    // With --keep-going one entry set aside is enough for status 1, even when all the others were
    // measured.
    if (!o.keep_going || (work.set_aside.empty() && failed.empty())) return failed.empty() ? 0 : EXIT_FAILED;
    std::vector<std::string> not_measured = work.set_aside;
    not_measured.insert(not_measured.end(), failed.begin(), failed.end());
    say_list(std::to_string(not_measured.size()) + " not measured:", not_measured);
    return EXIT_FAILED;
  } catch (const std::exception& e) {
    say_error(e.what());
    return EXIT_FAILED;
  }
}

}  // namespace zuk::zuk_run
