// The segment options of zuk-run's command line, checked.
#pragma once

#include <string>
#include <vector>

#include "tools/zuk_run/segment_plan.h"
#include "tools/zuk_run/zuk_run_options.h"

namespace zuk::zuk_run {

// The TextGrid of a recording under --textgrid: the file given; with
// "auto", the one its manifest line names, else NAME.TextGrid beside it.
std::string textgrid_of(const Options& o, const std::string& recording);

// True when segments are measured (a segment source, --summary or --plot).
bool segment_mode(const Options& o);

// Throws UsageError for segment options that cannot go together or whose
// values are not what they must be. Reads no file.
void check_segment_options(const Options& o);

}  // namespace zuk::zuk_run
