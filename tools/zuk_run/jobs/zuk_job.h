// One recording measured by one zuk process: the recording is read, zuk is
// started in the recording's scratch folder, its queries are answered, the
// samples are streamed, and whatever zuk reports is turned into words.
#pragma once

#include <cstddef>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "tools/zuk_run/jobs/job_plan.h"
#include "tools/zuk_run/jobs/settings_json.h"

namespace zuk::zuk_run {

struct SegmentReport;

struct JobOutcome {
  bool ok = false;
  // The file to be copied into the result: zuk's result lines byte for
  // byte, or with --csv their CSV records (no header). It lies in the
  // recording's scratch folder and lasts as long as that. Empty for a
  // calibration run.
  std::string result_file;
  // Lines for standard error, in order (notes, and with !ok the reasons).
  std::vector<std::string> messages;
  // With ok: how the recording was measured, for its settings file.
  std::optional<MeasuredRecording> measured;
  // Results that are likely not what was meant, though zuk measured
  // without error: shown on standard error and counted in the summary.
  std::vector<std::string> warnings;
  // When segments are measured: the summary rows and what the plot shows.
  std::shared_ptr<SegmentReport> segments;
};

// The most zuk-run takes of zuk's standard output and standard error in
// one run. zuk writes only its messages there (a few hundred bytes) when
// its lines go to a file, as they do for zuk-run; a program that writes
// more is stopped.
inline constexpr std::size_t ZUK_OUTPUT_MAX = std::size_t{1} << 20;


// The warning on the loud frames (or, of segments, windows) a calibration
// leaves negative powers in: `marked` of `loud`, `what` naming them.
std::string cal_negative_warning(std::size_t marked, std::size_t loud, std::string_view what);
// Whether `warning` is one of those.
bool is_cal_negative_warning(std::string_view warning);

// The label zuk is told for `recording` (--label or the default, cut to the
// bytes zuk keeps); none when it cannot be one (it holds a line break).
std::optional<std::string> zuk_label(const RecordingJob& job);

// The checks a whole run makes before it measures (the frequency limits,
// the calibration's fit, the label) and the notes it gives on an analysis
// beyond the host's, all into `notes`; the label zuk is told, or nullopt
// when the recording cannot be measured (the last note says why).
std::optional<std::string> checked_label(const AnalysisPlan& options, const RecordingSettings& settings,
                                         const RecordingJob& job, std::vector<std::string>& notes);

// Measures `recording` as `options` say; `folder` is its scratch folder and
// `zuk_path` the absolute path of zuk. With `pieces` above 1 the recording
// is measured in at most that many pieces at once where that gives exactly
// one run's lines (tools/zuk_run/split_plan.h), else in one run. Never
// throws.
JobOutcome run_job(const AnalysisPlan& options, const RecordingJob& job, const std::string& zuk_path,
                   const std::string& folder, int pieces = 1);

}  // namespace zuk::zuk_run
