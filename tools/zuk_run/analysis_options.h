// The analysis zuk-run's command line asks for a recording: the request
// its options make (the texts read as zuk reads them), settled by the
// measuring library's one set of rules.
#pragma once

#include <optional>

#include "core/settings.h"
#include "measure/request.h"
#include "measure/settled.h"
#include "tools/zuk_run/zuk_run_options.h"

namespace zuk::zuk_run {

using measure::RecordingSettings;
using measure::bin_khz;

// The request of `options` for a recording at `rate_hz` (positive): every
// text as zuk reads it, a switch that zuk would read as 0 left as 0.
measure::AnalysisRequest request_of(const Options& options, int rate_hz);

// settle(request_of(options, rate_hz)).
RecordingSettings settle_settings(const Options& options, int rate_hz);

// Whether every setting is the host's: then zuk itself measures.
inline bool host_analysis(const Options&, const RecordingSettings& s) { return measure::host_analysis(s); }

}  // namespace zuk::zuk_run
