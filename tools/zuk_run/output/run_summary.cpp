/*
 * Keeps one state and one warning count per recording and turns them into the two reports. set()
 * and add_warnings() change an entry by its index, the same one measure_all() uses, while
 * final_text() and break_text() only read; all four take hold_breaks() first. In the break report
 * the same state can mean kept or lost, depending on the destination given to the constructor, and
 * NameList keeps both reports short.
 */
#include "tools/zuk_run/output/run_summary.h"

#include "tools/zuk_run/files/break_guard.h"

namespace zuk::zuk_run {
namespace {

// Lists of names stop after this many, so that a batch of thousands still
// gets a readable report.
constexpr std::size_t NAMES_SHOWN = 10;

// Counts every name but stores the text of the first ten only: after 12 calls of add(), text()
// gives ten names and " and 2 more".
class NameList {
 public:
  void add(const std::string& text) {
    if (count_++ < NAMES_SHOWN) text_ += (text_.empty() ? "" : ", ") + text;
  }
  bool empty() const { return count_ == 0; }
  std::size_t count() const { return count_; }
  std::string text() const {
    if (count_ <= NAMES_SHOWN) return text_;
    return text_ + " and " + std::to_string(count_ - NAMES_SHOWN) + " more";
  }

 private:
  std::string text_;
  std::size_t count_ = 0;
};

}  // namespace

RunSummary::RunSummary(const std::vector<std::string>& recordings, Destination destination,
                       std::string destination_name)
    : destination_(destination), destination_name_(std::move(destination_name)) {
  for (const std::string& r : recordings) entries_.push_back({r});
}

void RunSummary::set(std::size_t i, JobState state) {
  const auto hold = hold_breaks();
  entries_[i].state = state;
}

void RunSummary::add_warnings(std::size_t i, std::size_t count) {
  const auto hold = hold_breaks();
  entries_[i].warnings += count;
}

std::string RunSummary::final_text() const {
  const auto hold = hold_breaks();
  NameList failed, warned;
  std::size_t measured = 0;
  // Whatever has not failed counts as measured, also a recording still waiting, so the count holds
  // only once the run is over. A recording that failed and has warnings stands in both lists.
  for (const Entry& e : entries_) {
    if (e.state == JobState::failed) {
      failed.add(e.recording);
    } else {
      ++measured;
    }
    if (e.warnings > 0) warned.add(e.recording + " (" + std::to_string(e.warnings) + ")");
  }
  // An empty text tells measure_all() to print nothing.
  if (failed.empty() && warned.empty()) return {};
  std::string text = "zuk-run: summary: " + std::to_string(measured) + " of " +
                     std::to_string(entries_.size()) + " recordings measured";
  if (!warned.empty()) text += "; with warnings: " + warned.text();
  if (!failed.empty()) text += "; failed: " + failed.text();
  return text;
}

std::string RunSummary::break_text() const {
  const auto hold = hold_breaks();
  NameList complete, cut, discarded;
  for (const Entry& e : entries_) {
    // A calibration run's file is placed by its job, before it counts as measured.
    const bool calibrated = destination_ == Destination::calibration &&
                            (e.state == JobState::measured || e.state == JobState::placed);
    if (calibrated) {
      complete.add(e.recording);
      continue;
    }
    switch (e.state) {
      // With -o the result has only reached the temporary file, which a break throws away, so it
      // is lost although it was measured.
      case JobState::placed:
        if (destination_ == Destination::one_file) {
          discarded.add(e.recording + " (measured)");
        } else {
          complete.add(e.recording);
        }
        break;
      // Lines already sent to standard output cannot be taken back, so the result is cut short
      // there; in the other destinations the half-written file was never placed.
      case JobState::writing:
        if (destination_ == Destination::standard_output) {
          cut.add(e.recording);
        } else {
          discarded.add(e.recording + " (measured)");
        }
        break;
      case JobState::measured: discarded.add(e.recording + " (measured)"); break;
      case JobState::running: discarded.add(e.recording + " (being measured)"); break;
      case JobState::waiting: discarded.add(e.recording + " (not started)"); break;
      case JobState::failed: discarded.add(e.recording + " (failed)"); break;
    }
  }
  std::string text;
  // Puts the line break before every line but the first, so the text ends without one.
  auto line = [&](const std::string& l) { text += (text.empty() ? "" : "\n") + ("zuk-run: " + l); };
  switch (destination_) {
    case Destination::standard_output:
      line("complete on standard output: " + (complete.empty() ? "none" : complete.text()));
      if (!cut.empty()) line("cut short on standard output, its last lines missing: " + cut.text());
      break;
    case Destination::one_per_recording:
      line("complete in " + destination_name_ + ": " + (complete.empty() ? "none" : complete.text()));
      break;
    case Destination::one_file:
      line(destination_name_ + " is not written (it is placed only whole) and is as it was");
      break;
    case Destination::calibration:
      if (complete.empty()) {
        line(destination_name_ + " is not written (it is placed only whole) and is as it was");
      } else {
        line(destination_name_ + " is complete");
      }
      break;
  }
  if (!discarded.empty()) line("discarded: " + discarded.text());
  return text;
}

}  // namespace zuk::zuk_run
