// Warnings for results that zuk gives without an error but that are
// likely not what was meant: the recording, the sampling rate or the
// settings make the lines say less than they seem to. They change nothing
// of zuk's lines.
#pragma once

#include <string>
#include <vector>

#include "tools/zuk_run/jobs/job_plan.h"
#include "measure/formats/recording.h"

namespace zuk::zuk_run {

// After the recording was measured with `s` (`rec` read to its end, by
// zuk or in-process), one sentence per problem:
//   - the file holds less sample data than its header announces;
//   - NaN samples (taken as 0) and infinite ones (clipped), with counts;
//   - a window that is fewer than 2 samples at this rate (every frame quiet);
//   - half the sampling rate below 0.15 kHz, where the frequency and Bark
//     axes begin (every bin counts as 0.15 kHz);
//   - frame times so large that a double no longer holds the step: the
//     times written are then further apart, or closer, than the step.
std::vector<std::string> recording_warnings(const RecordingReader& rec, const RecordingSettings& s);

// Notes on what of the recording is measured, before it is: the channel,
// when the file has several; that lossy data was decoded, whose decoder may
// shift every time.
std::vector<std::string> recording_notes(const RecordingReader& rec, int channel);

}  // namespace zuk::zuk_run
