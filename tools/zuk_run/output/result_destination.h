// Where the recordings' results go: with --out-dir one file per recording,
// DIR/NAME.txt (or .csv); otherwise all of them, in the order of the command
// line, into one file or standard output. Beside every result file goes its
// settings file (NAME.settings.json). A calibration run has no result here
// (its file is written by the job). Every place is checked, and the single
// destination opened, before any recording is measured; an output that is
// one of the inputs is refused then (output_guard.h).
//
// Every file is placed only whole (atomic_output.h): a file of --out-dir
// when its recording's result is complete, the file of -o at the end and
// only when every recording was measured, since it would lack the results
// of those that failed (with --keep-going it is placed all the same).
//
// With --out-dir the costly part of delivering a result, its copy and the
// disk syncs of its two files, is done by a thread of its own started by
// prepare() as each recording is measured, so that neither the next job
// nor the other results wait for those syncs; deliver() then only places
// the pair, in the order of the command line, and tells what failed in its
// turn. A prepared pair that is never delivered is removed.
#pragma once

#include <cstddef>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/zuk_run/files/atomic_output.h"
#include "tools/zuk_run/files/file_output.h"
#include "tools/zuk_run/files/folder_lock.h"
#include "tools/zuk_run/output/progress_line.h"
#include "tools/zuk_run/output/run_summary.h"
#include "tools/zuk_run/jobs/settings_json.h"
#include "tools/zuk_run/jobs/zuk_job.h"
#include "tools/zuk_run/output/output_plan.h"

namespace zuk::zuk_run {

class ResultDestination {
 public:
  // Throws std::invalid_argument when two recordings would write the same
  // file or an output is an input (command-line faults), std::runtime_error
  // or std::system_error when a folder or file cannot be made. `summary`
  // is told when each result is placed.
  ResultDestination(const OutputPlan& options, RunSummary& summary);

  // Writes what comes before the first result (the CSV header of the single
  // destination). False after a failed write, which `say` was told of.
  bool begin(ProgressLine& say);

  // With --out-dir, starts writing the result file of recording i and its
  // settings file and flushing both to disk, not yet placed; a failure is
  // kept for deliver(i) to tell. Safe from any thread for distinct i, while
  // deliver(i) has not begun. Never throws.
  void prepare(std::size_t i, const JobOutcome& outcome);

  // Writes the result of recording i (and with --out-dir its settings
  // file), or places what prepare(i) wrote. False for a recording that
  // failed (nothing is written) and after a failed write; a single
  // destination that failed once takes nothing more.
  bool deliver(std::size_t i, const JobOutcome& outcome, ProgressLine& say);

  // Closes the single destination and, when it is a file that every
  // recording reached, places it and writes its settings file. False when
  // it failed at any point or is not written.
  bool finish(ProgressLine& say);

 private:
  bool csv_;
  // With its line end. Measured by segments, the rows start with the
  // segment's columns; with --cal the frames' rows end in the flag column.
  std::string csv_header_line_;
  bool keep_going_;  // the file of -o is placed even when a recording failed
  RunSummary& summary_;
  bool all_measured_ = true;
  std::vector<std::string> out_files_;  // with --out-dir
  // A result file and its settings file, complete but not placed, or why
  // they could not be written.
  struct Prepared {
    std::unique_ptr<AtomicOutput> result;
    std::unique_ptr<AtomicOutput> settings;
    std::exception_ptr failure;
  };
  std::vector<Prepared> prepared_;  // with --out-dir, one a recording
  // The writing of each, waited for by deliver(); after prepared_, so that
  // on the way out the writing ends before its files are removed.
  std::vector<std::future<void>> writing_;

  void write_pair(std::size_t i, const std::string& result_file, const std::optional<MeasuredRecording>& measured);
  std::optional<FolderLock> folder_lock_;  // with --out-dir: each result placed with its settings file
  std::unique_ptr<ResultSink> sink_;    // otherwise (not for --calibrate)
  bool sink_ok_ = true;
  std::optional<CalibrationUse> calibration_;  // with --cal, for the settings files
  std::vector<MeasuredRecording> in_sink_;     // the recordings written to the single destination
};

}  // namespace zuk::zuk_run
