// The analysis zuk-run's command line asks for, as the plan every job of
// the run is given.
#pragma once

#include "tools/zuk_run/cli/zuk_run_options.h"
#include "tools/zuk_run/jobs/job_plan.h"

namespace zuk::zuk_run {

AnalysisPlan analysis_plan_of(const Options& options);

// settle_for(analysis_plan_of(options), rate_hz).
RecordingSettings settle_settings(const Options& options, int rate_hz);

}  // namespace zuk::zuk_run
