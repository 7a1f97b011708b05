/*
 * Carries measured recordings either into a pair of files each in a folder or into one common
 * sink. The constructor settles which and refuses clashing names before anything is written. For a
 * sink, begin writes the header, deliver appends one recording's rows and finish completes it. For
 * a folder, prepare writes a pair in the background and deliver waits for it and puts it in place.
 * The index i names the same recording in out_files_, prepared_, writing_ and the summary. deliver
 * takes no lock, so its calls must come one at a time.
 */
#include "tools/zuk_run/output/result_destination.h"

#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>

#include "tools/zuk_run/files/atomic_output.h"
#include "tools/zuk_run/files/break_guard.h"
#include "tools/zuk_run/output/output_plan.h"
#include "tools/zuk_run/output/output_guard.h"
#include "measure/formats/result_csv.h"
#include "measure/spectral_measures.h"
#include "tools/zuk_run/jobs/segment_job.h"

namespace zuk::zuk_run {
namespace {

// Sentences of the files layer, said on the progress line.
std::function<void(const std::string&)> tell(ProgressLine& say) {
  // The function returned keeps a reference, so it must not outlive `say`.
  return [&say](const std::string& text) { say.say("zuk-run: " + text); };
}

// A reader that went away (zuk-run ... | head) needs no message.
void say_write_error(ProgressLine& say, const std::system_error& e) {
  if (e.code() != std::errc::broken_pipe) say.say(std::string("zuk-run: ") + e.what());
}

// The header row: zuk's columns, those of the measures beyond the
// moments, then (with --cal) the calibration's.
std::string header_line(const OutputPlan& o) {
  std::string measures;
  // The comma goes before each name, so the list can be appended to a header as it is, and is
  // empty when there are no further measures.
  for (const measure::MeasureColumn& c : measure::measure_columns(o.measures)) (measures += ',') += c.name;
  if (o.segments) return segment_csv_header() + measures + (o.cal ? ",flag,negative_share" : "") + "\r\n";
  if (measures.empty()) return csv_header_line(o.cal.has_value());
  return std::string(csv_header()) + measures + (o.cal ? ",flag,negative_share" : "") + "\r\n";
}

}  // namespace

ResultDestination::ResultDestination(const OutputPlan& o, RunSummary& summary)
    : csv_(o.csv),
      csv_header_line_(header_line(o)),
      keep_going_(o.keep_going),
      summary_(summary) {
  // With a folder the same two checks wait until the result names are known.
  if (!o.out_dir) {
    refuse_outputs_over_inputs(o, {});
    refuse_colliding_outputs(o, {});
  }
  if (o.calibrate) {
    // Made absolute first, since a bare file name has an empty parent path, which would not pass
    // as a folder.
    const std::filesystem::path parent = std::filesystem::absolute(*o.calibrate).parent_path();
    if (!std::filesystem::is_directory(parent)) {
      throw std::runtime_error("cannot write the calibration file " + *o.calibrate + ": folder " + parent.string() +
                               " does not exist");
    }
    // Leaves sink_ and out_files_ empty, so begin and prepare do nothing and deliver only marks
    // the state.
    return;
  }
  if (o.cal) calibration_ = calibration_use(*o.cal);
  if (!o.out_dir) {
    // With a summary the per-frame lines are written only where asked.
    if (o.summary && !o.output) return;
    sink_ = std::make_unique<ResultSink>(o.output.value_or(""));
    return;
  }
  std::map<std::string, std::string> taken;  // file -> recording
  for (const std::string& rec : o.recordings) {
    const std::string file = result_path(o.out_dir, o.csv, rec);
    // emplace keeps the entry already there, so on a clash at->second is the earlier recording and
    // rec the later one.
    if (const auto [at, fresh] = taken.emplace(file, rec); !fresh) {
      throw std::invalid_argument(at->second + " and " + rec + " would both write " + file);
    }
    out_files_.push_back(file);
  }
  // Sized once, before any task starts: each task then writes only its own element, which needs no
  // lock as long as the vectors never grow.
  prepared_.resize(out_files_.size());
  writing_.resize(out_files_.size());
  refuse_outputs_over_inputs(o, out_files_);
  refuse_colliding_outputs(o, out_files_);
  std::error_code error;
  std::filesystem::create_directories(*o.out_dir, error);
  if (error) throw std::runtime_error("cannot make the folder " + *o.out_dir + ": " + error.message());
  // A folder that takes no files is told once, before any recording is measured.
  try {
    const AtomicOutput probe((std::filesystem::path(*o.out_dir) / ".zuk-run-write-check").string());
    // Held in a member, since deliver hands this lock to place_pair for each recording.
    folder_lock_.emplace(*o.out_dir, true);
  } catch (const std::system_error& e) {
    throw std::runtime_error("cannot write result files in the folder " + *o.out_dir + ": " +
                             e.code().message());
  }
}

bool ResultDestination::begin(ProgressLine& say) {
  if (!sink_ || !csv_) return true;
  try {
    sink_->write(csv_header_line_);
  } catch (const std::system_error& e) {
    say_write_error(say, e);
    sink_ok_ = false;
  }
  return sink_ok_;
}

void ResultDestination::prepare(std::size_t i, const JobOutcome& outcome) {
  if (out_files_.empty() || !outcome.ok) return;
  try {
    // The file name and the measurements are copied into the task, so the outcome may go away
    // while it runs; `this` is not copied and must stay.
    writing_[i] = std::async(std::launch::async, [this, i, file = outcome.result_file, measured = outcome.measured] {
      write_pair(i, file, measured);
    });
  } catch (const std::system_error&) {
    // std::async throws system_error when it cannot start a thread.
    write_pair(i, outcome.result_file, outcome.measured);  // no thread to spare: written here
  }
}

void ResultDestination::write_pair(std::size_t i, const std::string& result_file,
                                   const std::optional<MeasuredRecording>& measured) {
  Prepared& p = prepared_[i];
  try {
    p.result = std::make_unique<AtomicOutput>(out_files_[i]);
    if (csv_) p.result->write(csv_header_line_);
    p.result->write_file(result_file);
    std::vector<MeasuredRecording> recordings;
    if (measured) recordings.push_back(*measured);
    p.settings = complete_with_settings(*p.result, csv_, recordings, calibration_);
  } catch (...) {
    p.settings.reset();  // the temporary files go with them
    p.result.reset();
    // Kept rather than thrown, so that a failed write is reported when deliver reaches this
    // recording, with its state set there.
    p.failure = std::current_exception();
  }
}

bool ResultDestination::deliver(std::size_t i, const JobOutcome& outcome, ProgressLine& say) {
  if (!outcome.ok) {
    all_measured_ = false;
    return false;
  }
  try {
    if (!out_files_.empty()) {
      // get waits for the task to end; prepared_[i] must not be read before that.
      if (writing_[i].valid()) writing_[i].get();
      // Neither a result nor a failure means that prepare was not called for this recording, so
      // its pair is written now.
      if (!prepared_[i].result && !prepared_[i].failure) write_pair(i, outcome.result_file, outcome.measured);
      // Moved to a local, so that the pair's objects are released when this recording is done and
      // do not pile up over a long run.
      Prepared p = std::move(prepared_[i]);
      if (p.failure) std::rethrow_exception(p.failure);
      place_pair(*p.result, p.settings.get(), &*folder_lock_, tell(say), [&] { summary_.set(i, JobState::placed); });
    } else if (sink_ && sink_ok_) {
      summary_.set(i, JobState::writing);
      if (!outcome.result_file.empty()) sink_->write_file(outcome.result_file);
      summary_.set(i, JobState::placed);
      // Gathered for finish, which passes them on with the sink's settings.
      if (outcome.measured) in_sink_.push_back(*outcome.measured);
    } else {
      summary_.set(i, JobState::placed);  // a calibration run: its job placed the file
    }
    return true;
  } catch (const std::system_error& e) {
    say_write_error(say, e);
    summary_.set(i, JobState::failed);
    // A sink that failed once gets no more rows, and finish will not complete it. In a folder, one
    // failed pair leaves the others to go on.
    if (sink_) sink_ok_ = false;
    return false;
  }
}

bool ResultDestination::finish(ProgressLine& say) {
  // Without a sink there is nothing to complete: folder pairs were placed one by one in deliver.
  if (!sink_ || !sink_ok_) return sink_ok_;
  // --keep-going asks for the rest without those that failed.
  if (sink_->is_file() && !all_measured_ && !keep_going_) {
    say.say("zuk-run: " + sink_->name() +
            " is not written, since not every recording was measured; a file of that name is as it was");
    return false;
  }
  try {
    if (sink_->is_file()) {
      place_with_settings(*sink_->file(), csv_, in_sink_, calibration_, nullptr, tell(say));
    } else {
      const auto hold = hold_breaks();
      sink_->close();
    }
  } catch (const std::system_error& e) {
    say_write_error(say, e);
    sink_ok_ = false;
  }
  return sink_ok_;
}

}  // namespace zuk::zuk_run
