// Warnings for results that zuk gives without an error but that are
// likely not what was meant: the recording, the sampling rate or the
// settings make the lines say less than they seem to. They change nothing
// of zuk's lines.
#pragma once

#include <string>
#include <vector>

#include "tools/zuk_run/recording.h"
#include "tools/standin/standin_host.h"
#include "tools/zuk_run/zuk_run_options.h"

namespace zuk::zuk_run {

// After the recording was streamed as `script` says (`rec` read to its
// end), one sentence per problem:
//   - the file holds less sample data than its header announces;
//   - NaN samples (taken as 0) and infinite ones (clipped), with counts;
//   - a window that is fewer than 2 samples at this rate (every frame quiet);
//   - half the sampling rate below 0.15 kHz, where the frequency and Bark
//     axes begin (every bin counts as 0.15 kHz);
//   - frame times so large that a double no longer holds the step: the
//     times written are then further apart, or closer, than the step.
std::vector<std::string> recording_warnings(const Options& options, const RecordingReader& rec,
                                            const standin::HostScript& script);

}  // namespace zuk::zuk_run
