// The segment options of zuk-run's command line, checked.
#pragma once

#include <string>
#include <vector>

#include "measure/segments/segment_plan.h"
#include "tools/zuk_run/cli/zuk_run_options.h"

namespace zuk::zuk_run {

// True when segments are measured (a segment source, --summary or --plot).
bool segment_mode(const Options& o);

// The plan for the whole run over `recordings` (a manifest's counted):
// reads the --segments file and compiles --match. Throws SegmentError for
// a bad file or regex.
SegmentPlan make_segment_plan(const Options& o, const std::vector<std::string>& recordings);

// Throws UsageError for segment options that cannot go together or whose
// values are not what they must be. Reads no file.
void check_segment_options(const Options& o);

}  // namespace zuk::zuk_run
