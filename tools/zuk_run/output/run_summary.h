// What became of each recording of a run, for the two reports zuk-run
// gives on standard error: the summary at the end (when a recording failed
// or has warnings) and, at a break, what was complete and what was
// discarded.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zuk::zuk_run {

enum class JobState {
  waiting,   // not started
  running,   // zuk measures it
  measured,  // its result waits for its turn
  writing,   // its result is being copied to the destination
  placed,    // its result is in the destination (in -o's file: not yet placed itself)
  failed,    // not measured; the reason is on standard error
};

// Where the results go, which decides what a break leaves.
enum class Destination {
  standard_output,  // what is written stays written
  one_file,         // -o: the file is placed only whole, at the end
  one_per_recording,  // --out-dir: each file placed when complete
  calibration,      // --calibrate: the file is placed only whole
};

// Safe to use from any thread: every change takes hold_breaks()'s lock, so
// the break report sees the states as the files are.
class RunSummary {
 public:
  RunSummary(const std::vector<std::string>& recordings, Destination destination,
             std::string destination_name);

  void set(std::size_t i, JobState state);
  void add_warnings(std::size_t i, std::size_t count);

  // The summary after the run; empty when every recording was measured
  // without a warning.
  std::string final_text() const;
  // What a break leaves: what is complete, what is discarded.
  std::string break_text() const;

 private:
  struct Entry {
    std::string recording;
    JobState state = JobState::waiting;
    std::size_t warnings = 0;
  };
  std::vector<Entry> entries_;
  Destination destination_;
  std::string destination_name_;
};

}  // namespace zuk::zuk_run
