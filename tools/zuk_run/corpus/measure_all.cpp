/*
 * Works out how many recordings run at once and how far each is divided, then runs the jobs and
 * passes their outcomes on. A job is measured and prepared on a worker thread, while its messages,
 * segment rows and delivery are handled on the calling thread in the order of the entries. The
 * summary, the progress line and the destination are therefore used from several threads. Failures
 * are gathered along the way, and an output that fails is named at the end if no recording did.
 */
#include "tools/zuk_run/corpus/measure_all.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "tools/zuk_run/corpus/job_pool.h"
#include "tools/zuk_run/files/break_guard.h"
#include "tools/zuk_run/files/open_file_budget.h"
#include "tools/zuk_run/jobs/recording_folders.h"
#include "tools/zuk_run/jobs/segment_job.h"
#include "tools/zuk_run/jobs/zuk_job.h"
#include "tools/zuk_run/output/progress_line.h"
#include "tools/zuk_run/output/segment_output.h"

namespace zuk::zuk_run {
namespace {

// Tells a break what became of the recordings while the run's state lasts.
struct BreakReport {
  // The registered function keeps a reference to the summary, so the summary must outlive this
  // object; the destructor withdraws the function.
  explicit BreakReport(const RunSummary& summary) {
    set_break_report([&summary] { return summary.break_text(); });
  }
  // A copy would withdraw the report at its own end while the run still goes on.
  BreakReport(const BreakReport&) = delete;
  BreakReport& operator=(const BreakReport&) = delete;
  ~BreakReport() { set_break_report(nullptr); }
};

}  // namespace

std::vector<std::string> measure_all(const CorpusRun& run, const std::vector<CorpusEntry>& entries,
                                     const std::vector<RecordingJob>& jobs, ResultDestination& destination,
                                     RunSummary& summary) {
  // Analysis, corpus and output must be set in `run`; a null `segments` is the one that has a
  // meaning.
  const CorpusPlan& o = *run.corpus;
  const OutputPlan& out = *run.output;
  const SegmentPlan* segments = run.segments;
  std::optional<SegmentOutputs> segment_outputs;
  if (segments) segment_outputs.emplace(out, *segments);
  bool outputs_ok = true;
  const std::size_t count = jobs.size();
  std::vector<std::string> failed;
  const RecordingFolders folders(count);
  ProgressLine progress(count, ::isatty(2) == 1);
  const BreakReport report(summary);
  // --split auto: the processors left over by the recordings measure
  // pieces of them (segments are not split). Every piece is a zuk of its
  // own, within the file limit.
  const unsigned wanted_workers = worker_count(o.jobs, count);
  // A number of jobs that was asked for replaces the processor count as the amount to share out.
  // hardware_concurrency may return 0 when it is unknown, hence the floor of one.
  const unsigned processors = o.jobs != 0 ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
  // With 16 processors, 2 recordings and --split auto, each recording is wanted in 16 / 2 = 8
  // pieces. The inner maximum avoids a division by zero when there are no recordings.
  const auto wanted_pieces = static_cast<unsigned>(
      segments != nullptr ? 1
      : o.split_auto      ? std::max<std::size_t>(1, processors / std::max<std::size_t>(1, count))
                          : static_cast<std::size_t>(o.split_pieces));
  std::string note;
  const unsigned slots = jobs_within_file_limit(wanted_workers * wanted_pieces, note);
  const unsigned workers = std::min(wanted_workers, slots);
  // The slots granted go to whole recordings first and to pieces after. If the 2 × 8 = 16 wanted
  // above are cut to 6, 2 workers remain with 6 / 2 = 3 pieces each.
  const int pieces = static_cast<int>(std::max(1u, std::min(wanted_pieces, slots / workers)));
  // Segments measured in-process share the processors left over by the
  // recordings in the same way, by threads (which take no files).
  const unsigned segment_threads = std::max(1u, processors / workers);
  if (!note.empty()) progress.say("zuk-run: " + note);
  // Kept until after the run, where it is weighed together with the result of finish.
  const bool begun = destination.begin(progress);
  run_jobs_in_order(
      count, workers,
      [&](std::size_t i) {
        summary.set(i, JobState::running);
        progress.started();
        JobOutcome outcome =
            segments ? run_segment_job(*run.analysis, *segments, out.plot.has_value(), jobs[i], run.zuk_path,
                                       folders.folder(i), segment_threads)
                     : run_job(*run.analysis, jobs[i], run.zuk_path, folders.folder(i), pieces);
        summary.set(i, outcome.ok ? JobState::measured : JobState::failed);
        // Still on the worker thread and in whatever order jobs end, unlike deliver below.
        destination.prepare(i, outcome);
        progress.finished();
        return outcome;
      },
      [&](std::size_t i, JobOutcome outcome) {
        for (const std::string& m : outcome.messages) progress.say("zuk-run: " + jobs[i].path + ": " + m);
        for (const std::string& w : outcome.warnings) {
          progress.say("zuk-run: " + jobs[i].path + ": warning: " + w);
        }
        summary.add_warnings(i, outcome.warnings.size());
        // This runs on the calling thread alone, so `outputs_ok` and `failed` need no lock. A
        // failure here does not count against the recording.
        if (segment_outputs && !segment_outputs->add(outcome)) outputs_ok = false;
        if (!destination.deliver(i, outcome, progress)) failed.push_back(shown_name(entries[i]));
        // Comes last, because the result may lie in this scratch folder until it is delivered.
        folders.remove(i);
      });
  const bool finished = destination.finish(progress);
  if (const std::string text = summary.final_text(); !text.empty()) progress.say(text);
  progress.clear();
  if (segment_outputs && !segment_outputs->write()) outputs_ok = false;
  // The caller learns of a failure from a list that is not empty. An output is added just when no
  // recording failed, so that its failure does not pass unnoticed.
  if ((!begun || !finished) && failed.empty()) failed.push_back(out.output.value_or("standard output"));
  if (!outputs_ok && failed.empty()) failed.push_back(out.summary.value_or("the segment outputs"));
  return failed;
}

std::string shown_name(const CorpusEntry& e) {
  return e.origin.empty() ? e.recording : e.origin + " (" + e.recording + ")";
}

}  // namespace zuk::zuk_run
