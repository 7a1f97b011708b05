// The run over a corpus: every recording measured by a pool of jobs, its
// messages and warnings shown and its result delivered in the order given;
// with segments, the summary and the figures written at the end.
#pragma once

#include <string>
#include <vector>

#include "measure/segments/segment_plan.h"
#include "tools/zuk_run/corpus/corpus_plan.h"
#include "tools/zuk_run/corpus/manifest.h"
#include "tools/zuk_run/jobs/job_plan.h"
#include "tools/zuk_run/output/output_plan.h"
#include "tools/zuk_run/output/result_destination.h"
#include "tools/zuk_run/output/run_summary.h"

namespace zuk::zuk_run {

struct CorpusRun {
  const AnalysisPlan* analysis = nullptr;
  const SegmentPlan* segments = nullptr;  // null: whole recordings
  const CorpusPlan* corpus = nullptr;
  const OutputPlan* output = nullptr;
  std::string zuk_path;  // absolute
};

// Measures `entries` (`jobs`, one each) and delivers their results to
// `destination`; returns the entries that failed, as the reports name
// them (or the output that failed).
std::vector<std::string> measure_all(const CorpusRun& run, const std::vector<CorpusEntry>& entries,
                                     const std::vector<RecordingJob>& jobs, ResultDestination& destination,
                                     RunSummary& summary);

// A recording as the reports name it: with its manifest line, when it has one.
std::string shown_name(const CorpusEntry& e);

}  // namespace zuk::zuk_run
