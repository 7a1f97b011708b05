// Start-up: announce zuk to the host, fill the Settings from five host
// queries and the command line, apply the defaults and the window limit.
#pragma once

#include <string_view>
#include <vector>

#include "core/settings.h"

namespace zuk {

// If parameter begins with prefix (same bytes), the rest is parsed as a
// real and stored into target (0 when the rest is not wholly a number; a
// value too large for a double is runtime error 205). Otherwise target is
// left unchanged.
void parse_switch(double& target, std::string_view parameter, std::string_view prefix);

// Steps up to the choice of the run: queries the host and reads the
// parameters (program name excluded). A sample_ms of 0 with no upper limit
// is runtime error 200: the default limit would divide by it.
Settings read_settings(const std::vector<std::string_view>& parameters);

// The run the settings choose (window_ms > 0), over the host link: the
// calibration run with its file, or the analysis run with its result file;
// when the calibration file to subtract cannot be opened, the host's alert
// instead. Runtime errors propagate to the caller.
void run_by_settings(const Settings& s);

// The whole main sequence: exit report, settings, one run when the window
// is positive. Runtime errors propagate to the caller.
void run_main_sequence(const std::vector<std::string_view>& parameters);

}  // namespace zuk
