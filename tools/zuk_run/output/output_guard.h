// Outputs that would destroy inputs, or each other: zuk-run refuses, before any job runs,
// an output (-o, a file of --out-dir, --calibrate, the settings or context
// file beside one, --summary, a figure of --plot, or standard output when
// it is a file) that is the same file as a recording, the --cal file or
// its context file, a TextGrid, the --segments file, the manifest, or a
// result joined by --merge or its settings file.
// Files are compared by device and inode, so another name, a link or a
// path through other folders is still the same file.
#pragma once

#include <string>
#include <vector>

#include "tools/zuk_run/output/output_plan.h"

namespace zuk::zuk_run {

// Throws std::invalid_argument with a sentence naming both when an output
// of `options` is one of its inputs. `out_files` are the files of
// --out-dir. Paths that do not exist yet are no inputs' files.
void refuse_outputs_over_inputs(const OutputPlan& options, const std::vector<std::string>& out_files);

// Throws std::invalid_argument with a sentence naming both when two outputs
// of one run would be one file (by name, or by device and inode when it is
// there): --summary x.csv with -o x.csv, a summary's settings file that is
// a result's, two recordings' figures of one name, a recording's figure
// that is the summary figure. `out_files` as above.
void refuse_colliding_outputs(const OutputPlan& options, const std::vector<std::string>& out_files);

}  // namespace zuk::zuk_run
