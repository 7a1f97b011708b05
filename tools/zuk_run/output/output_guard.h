// Outputs that would destroy inputs: zuk-run refuses, before any job runs,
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

}  // namespace zuk::zuk_run
