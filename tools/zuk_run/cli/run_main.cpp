// The run of zuk-run over its recordings: what main() does once it has its arguments.
#include "tools/zuk_run/cli/run_main.h"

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

#include "tools/zuk_run/cli/analysis_options.h"
#include "tools/zuk_run/cli/run_plan.h"
#include "tools/zuk_run/corpus/measure_all.h"
#include "tools/zuk_run/jobs/calibration_context.h"
#include "tools/zuk_run/corpus/corpus.h"
#include "tools/zuk_run/jobs/frequency_limits.h"
#include "tools/zuk_run/corpus/merge.h"
#include "tools/zuk_run/output/output_guard.h"
#include "tools/zuk_run/jobs/settings_json.h"
#include "tools/zuk_run/output/result_destination.h"
#include "tools/zuk_run/output/run_summary.h"
#include "tools/zuk_run/cli/segment_options.h"
#include "tools/zuk_run/jobs/zuk_location.h"
#include "tools/zuk_run/cli/zuk_run_options.h"
#include "measure/formats/csv_cells.h"
#include "measure/segments/segment_measuring.h"

namespace zuk::zuk_run {
namespace {

// Also the status when the --help or --version text cannot be flushed to standard output.
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// The text goes in as an argument to a fixed format, so a percent sign in a file name is printed
// as it is.
void say_error(const std::string& text) { std::fprintf(stderr, "zuk-run: %s\n", text.c_str()); }

// Prints a note and nothing more: the run goes on and its exit status is unaffected. It stays
// silent without --cal, or when the file named by context_path exists.
void note_unchecked_calibration(const Options& o) {
  if (!o.cal || std::filesystem::exists(context_path(*o.cal))) return;
  say_error("note: " + *o.cal + " has no " + std::filesystem::path(context_path(*o.cal)).filename().string() +
            " beside it (as when zuk made it for its host): whether its sampling rate, window and scale "
            "fit the recordings cannot be checked");
}

// Where the results go, as a break and the summary name it.
RunSummary summary_for(const OutputPlan& o, const std::vector<CorpusEntry>& entries) {
  std::vector<std::string> names;
  for (const CorpusEntry& e : entries) names.push_back(shown_name(e));
  // The first case that applies wins, so --calibrate is named even if an output folder is set too.
  // An -o that is empty or "-" falls through to standard output.
  if (o.calibrate) return {names, Destination::calibration, "--calibrate " + *o.calibrate};
  if (o.out_dir) return {names, Destination::one_per_recording, *o.out_dir};
  if (o.output && !o.output->empty() && *o.output != "-") {
    return {names, Destination::one_file, "-o " + *o.output};
  }
  return {names, Destination::standard_output, "standard output"};
}

// One message per line of `text`.
void say_lines(const std::string& text) {
  // The `<=` and the min make the last piece come out without a newline after it. For "a\nb" (size
  // 3) the pieces are 0 to 1 and 2 to 3, then start is 4 and the loop ends. An empty text still
  // gives one message.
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
  // The items are indented and carry no "zuk-run:" prefix, so they read as belonging to the count
  // above them.
  for (const std::string& item : items) std::fprintf(stderr, "  %s\n", item.c_str());
}

// Joins results that earlier runs left in the output folder; nothing is measured here. The file
// names are rebuilt with result_path and summary_rows_path, so the output folder and --csv have to
// match those runs. With --summary the folder is dereferenced directly and must be set.
int merge_all(const Options& options, const CorpusPlan& o, const AnalysisPlan& analysis, const WorkList& work) {
  std::vector<std::string> files;
  std::vector<RecordingJob> jobs;
  for (const CorpusEntry& e : work.entries) {
    files.push_back(result_path(o.out_dir, o.csv, e.recording));
    if (options.summary) files.push_back(summary_rows_path(*o.out_dir, e.recording));
    jobs.push_back(job_of(o, e));
  }
  OutputPlan out = output_plan_of(options, jobs);
  // Has to be set before the check below, so that the files about to be joined count as inputs
  // along with the recordings. A clash is a wrong command line and gives status 2.
  out.results_read = files;
  try {
    refuse_outputs_over_inputs(out, {});
  } catch (const std::invalid_argument& e) {
    say_error(e.what());
    return EXIT_USAGE;
  }
  try {
    // With a summary the per-frame lines are joined only where asked, as a
    // segment run writes them.
    MergeOutputs to{out.output.value_or(""), !options.summary || options.output.has_value(), options.summary, ""};
    // The header is derived from a segment plan built from these options, so --measure and its
    // companions shape the columns here as they do in a measuring run. The plan takes
    // out.recordings, which also holds the recordings planned from a manifest.
    if (options.summary) to.summary_header = csv_row(summary_columns(make_segment_plan(options, out.recordings)));
    const MergeOutcome merged =
        merge_results(o, analysis, work.entries, to, [](const std::string& text) { say_error(text); });
    // Status 0 needs both lists empty. Otherwise the recordings set aside while planning are
    // listed first, then those the merge left out, and the status is 1 even if a joined file was
    // written.
    if (merged.left_out.empty() && work.set_aside.empty()) return 0;
    std::vector<std::string> not_joined = work.set_aside;
    not_joined.insert(not_joined.end(), merged.left_out.begin(), merged.left_out.end());
    say_list(std::to_string(not_joined.size()) + " not joined" +
                 (merged.written ? ":" : ", so nothing is written (--keep-going joins the rest):"),
             not_joined);
  } catch (const MergeError& e) {
    say_lines(e.what());
  }
  return EXIT_FAILED;
}

}  // namespace

// Works in stages, each of which can end the run: parse, answer --help or --version, check
// frequency limits, plan the work, then merge or measure. The cheap refusals come first, so that a
// bad command line is reported before any recording is measured.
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
    // The flush makes a failed write show up here, for instance on a full disk, so that the exit
    // status can report it.
    return std::fflush(stdout) == 0 ? 0 : EXIT_FAILED;
  }
  if (o.version) {
    std::printf("zuk-run %s\n", ZUK_RUN_VERSION);
    return std::fflush(stdout) == 0 ? 0 : EXIT_FAILED;
  }
  const AnalysisPlan analysis = analysis_plan_of(o);
  const CorpusPlan corpus = corpus_plan_of(o);
  if (const std::vector<std::string> errors = frequency_limit_errors(analysis, o.recordings); !errors.empty()) {
    // The errors come as a list and all are printed, so that several can be corrected in one go.
    for (const std::string& e : errors) say_error(e);
    std::fprintf(stderr, "Try 'zuk-run --help' for the options.\n");
    return EXIT_USAGE;
  }
  try {
    // A calibration file that is no file, or far too large, is refused
    // before any work (every result would name its digest).
    if (o.cal) calibration_use(*o.cal);
    WorkList work;
    try {
      work = plan_work(corpus, analysis);
    } catch (const CorpusError& e) {
      say_lines(e.what());
      say_error("nothing was measured; with --keep-going the rest is, and these are listed at the end");
      return EXIT_FAILED;
    }
    for (const std::string& n : work.notes) say_error(n);
    // Leaves before zuk is located and the destination is opened, as joining needs neither.
    if (o.merge) return merge_all(o, corpus, analysis, work);
    if (work.already_complete > 0) {
      say_error(std::to_string(work.already_complete) +
                " recordings already measured, kept as they are (--resume)");
    }
    if (work.measured_again > 0) {
      say_error(std::to_string(work.measured_again) +
                " results were made with other settings (or have no settings file, or are not the "
                "file their settings file names) and are measured again (--resume):");
      for (const std::string& file : work.measured_again_files) std::fprintf(stderr, "  %s\n", file.c_str());
      // The count can exceed the names kept: with 12 counted and 10 listed this prints "and 2
      // more". The comparison also keeps the unsigned subtraction from wrapping.
      if (work.measured_again > work.measured_again_files.size()) {
        std::fprintf(stderr, "  and %zu more\n", work.measured_again - work.measured_again_files.size());
      }
    }
    std::vector<RecordingJob> jobs;
    // Built in the order of work.entries, so jobs[i] belongs to entries[i]; measure_all is given
    // both.
    for (const CorpusEntry& e : work.entries) jobs.push_back(job_of(corpus, e));
    const OutputPlan output = output_plan_of(o, jobs);
    const std::string zuk_path = locate_zuk(o.zuk_path);
    RunSummary summary = summary_for(output, work.entries);
    std::optional<ResultDestination> destination;
    try {
      // Constructed before any measuring, so an output that is refused costs no work. It is
      // refused as a usage error with status 2, unlike the other exceptions of this block, which
      // end in status 1.
      destination.emplace(output, summary);
    } catch (const std::invalid_argument& e) {
      say_error(e.what());
      return EXIT_USAGE;
    }
    note_unchecked_calibration(o);
    std::optional<SegmentPlan> segments;
    // Uses the recordings of the output plan, so it has to follow output_plan_of. A SegmentError
    // from here, such as for a bad segments file, reaches the outer handler and gives status 1.
    if (segment_mode(o)) segments = make_segment_plan(o, output.recordings);
    // Holds pointers to the plans above, which must stay alive and in place until measure_all
    // returns. A null segment plan means whole recordings are measured.
    const CorpusRun run{&analysis, segments ? &*segments : nullptr, &corpus, &output, zuk_path};
    const std::vector<std::string> failed = measure_all(run, work.entries, jobs, *destination, summary);
    // Only --keep-going gets the closing list. With it, one recording set aside is enough for
    // status 1 even if every other was measured: 2 set aside and 1 failed are reported as "3 not
    // measured:".
    if (!o.keep_going || (work.set_aside.empty() && failed.empty())) return failed.empty() ? 0 : EXIT_FAILED;
    std::vector<std::string> not_measured = work.set_aside;
    not_measured.insert(not_measured.end(), failed.begin(), failed.end());
    say_list(std::to_string(not_measured.size()) + " not measured:", not_measured);
    return EXIT_FAILED;
  } catch (const std::exception& e) {
    say_lines(e.what());  // a segments file names each of its bad rows on a line
    return EXIT_FAILED;
  }
}

}  // namespace zuk::zuk_run
