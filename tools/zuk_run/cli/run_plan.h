// The plans of a run, settled from zuk-run's command line once: which
// recordings (and how many at once), and where the results go. With the
// analysis (analysis_options.h) and the segments (segment_options.h) they
// are all the jobs, the corpus and the outputs are given.
#pragma once

#include <vector>

#include "tools/zuk_run/cli/zuk_run_options.h"
#include "tools/zuk_run/corpus/corpus_plan.h"
#include "tools/zuk_run/output/output_plan.h"

namespace zuk::zuk_run {

CorpusPlan corpus_plan_of(const Options& options);

// The outputs of a run measuring `jobs` (their recordings and TextGrids are
// the inputs no output may overwrite).
OutputPlan output_plan_of(const Options& options, const std::vector<RecordingJob>& jobs);

}  // namespace zuk::zuk_run
