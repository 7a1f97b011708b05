// The files written once every recording has been measured: the summary
// (--summary) and the figures (--plot).
#pragma once

#include <memory>
#include <vector>

#include "tools/zuk_run/jobs/segment_job.h"
#include "tools/zuk_run/output/output_plan.h"
#include "tools/zuk_run/jobs/settings_json.h"

namespace zuk::zuk_run {

// The reports of the recordings, gathered in the order of the command
// line, and what is written of them once every recording is measured.
class SegmentOutputs {
 public:
  SegmentOutputs(const OutputPlan& options, const SegmentPlan& plan) : options_(options), plan_(plan) {}

  // Keeps the report of one recording's outcome; false when its segments
  // matched nothing (a warning was given: zuk-run then fails) or, with
  // --out-dir and --summary, its summary rows cannot be kept there for
  // --merge (summary_rows_path; without --summary rows left there by an
  // earlier run are removed).
  bool add(const JobOutcome& outcome);

  // Writes the summary (and its settings file, NAME.settings.json) and the
  // figures the options ask for; false (after saying why on standard
  // error) when a file cannot be written.
  bool write() const;

 private:
  bool keep_summary_rows(const std::shared_ptr<const SegmentReport>& report) const;

  const OutputPlan& options_;
  const SegmentPlan& plan_;
  std::vector<std::shared_ptr<const SegmentReport>> reports_;
  std::vector<MeasuredRecording> measured_;  // for the summary's settings file
};

}  // namespace zuk::zuk_run
