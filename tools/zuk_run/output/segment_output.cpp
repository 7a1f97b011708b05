/*
 * Gathers the segment reports as the recordings are delivered and writes what is made from all of
 * them at the end. add() is called once per recording, before its result is delivered, and with
 * --out-dir also sees to that recording's summary rows; write() comes after the last add() and
 * makes the summary first, then the figures. Failures to write a file are printed and returned as
 * false, so a failed summary does not stop the figures.
 */
#include "tools/zuk_run/output/segment_output.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>
#include <unordered_set>

#include "tools/zuk_run/output/plot.h"
#include "tools/zuk_run/output/summary_csv.h"
#include "tools/zuk_run/files/atomic_output.h"
#include "tools/zuk_run/files/break_guard.h"
#include "tools/zuk_run/files/file_output.h"

namespace zuk::zuk_run {
namespace {

std::string recording_name(const std::string& recording) {
  return std::filesystem::path(recording).filename().string();
}

}  // namespace

bool SegmentOutputs::add(const JobOutcome& outcome) {
  // Without a report there is nothing to gather; whether the recording failed is told by
  // deliver(), not here.
  if (!outcome.segments) return true;
  reports_.push_back(outcome.segments);
  if (outcome.ok && outcome.measured) measured_.push_back(*outcome.measured);
  bool kept = true;
  // For a failed recording the rows file is left alone, neither written nor removed.
  if (options_.out_dir && outcome.ok) kept = keep_summary_rows(outcome.segments);
  return !outcome.segments->nothing_matched && kept;
}

bool SegmentOutputs::keep_summary_rows(const std::shared_ptr<const SegmentReport>& report) const {
  const std::string file = summary_rows_path(*options_.out_dir, report->recording);
  if (!options_.summary) {
    // Rows of an earlier run would no longer be this result's.
    std::error_code ignored;
    // The form with an error code does not throw, and a file that is not there is no error.
    std::filesystem::remove(file, ignored);
    return true;
  }
  try {
    // Placed before the result, so that a complete result has its rows.
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    AtomicOutput out(file);
    summary_blocks(summary_columns(plan_), {report}, [&](std::string_view block) { out.write(block); });
    // Breaks are held only while the finished file is placed, not while its rows are written.
    const auto hold = hold_breaks();
    out.commit();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zuk-run: %s\n", e.what());
    return false;
  }
  return true;
}

bool SegmentOutputs::write() const {
  const OutputPlan& o = options_;
  const SegmentPlan& plan = plan_;
  const std::vector<std::shared_ptr<const SegmentReport>>& reports = reports_;
  bool ok = true;
  if (o.summary) {
    try {
      // Under a temporary name and renamed when complete, beside its
      // settings file, as a result is.
      if (*o.summary == "-") {
        // Standard output takes the blocks as they come and gets no settings file.
        ResultSink out(*o.summary);
        summary_blocks(summary_columns(plan), reports, [&](std::string_view block) { out.write(block); });
        out.close();
      } else {
        AtomicOutput out(*o.summary);
        summary_blocks(summary_columns(plan), reports, [&](std::string_view block) { out.write(block); });
        place_with_settings(out, true, measured_, o.cal ? std::optional(calibration_use(*o.cal)) : std::nullopt,
                            nullptr, [](const std::string& s) { std::fprintf(stderr, "zuk-run: %s\n", s.c_str()); });
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zuk-run: %s\n", e.what());
      ok = false;
    }
  }
  if (o.plot) {
    std::vector<std::string> labels;  // one colour per label, in the order they first appear
    std::unordered_set<std::string_view> seen;  // views of the reports' labels, which outlive it
    for (const auto& r : reports) {
      for (const PlotSegment& s : r->segments) {
        // insert() tells whether the label is new: a, i, a, u gives a, i, u. Every figure gets
        // this one list, so that a label can keep its colour across them.
        if (seen.insert(s.label).second) labels.push_back(s.label);
      }
    }
    try {
      const std::vector<std::string> names = recording_plot_names(*o.plot, o.recordings);
      for (std::size_t i = 0; i < reports.size(); ++i) {
        if (!reports[i]->failure.empty()) continue;
        plot_recording(names[i], *reports[i], labels);
        // With one recording the figure of all spectra below already shows just that one.
        if (reports.size() > 1) {
          plot_spectra(plot_name_with(names[i], "spectra"), recording_name(reports[i]->recording), {reports[i]},
                       labels);
        }
      }
      plot_spectra(plot_name_with(*o.plot, "spectra"),
                   reports.size() == 1 ? recording_name(reports[0]->recording)
                                       : "every recording (" + std::to_string(reports.size()) + ")",
                   reports, labels);
      if (o.summary) plot_summary(plot_name_with(*o.plot, "summary"), reports, labels);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zuk-run: %s\n", e.what());
      ok = false;
    }
    // Outside the try, so that it also runs after a figure has failed.
    release_plot_caches();
  }
  return ok;
}

}  // namespace zuk::zuk_run
