// --merge: the per-recording result files of a corpus, measured by any
// number of runs, joined into one file in the order of the recordings.
// Only results that --resume would keep are joined (resume.h: the settings
// file is this run's and names the result's very bytes), so shares made
// with other settings, a result without its settings file or one cut short
// are left out and named. CSV files keep one header row: every file must
// begin with the same header row as the first. zuk's result lines are
// simply concatenated. The joined file is the same, byte for byte, as the
// -o file of one run over all the recordings, and so is its settings file.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/zuk_run/corpus/corpus_plan.h"
#include "tools/zuk_run/corpus/manifest.h"

namespace zuk::zuk_run {

struct MergeOutcome {
  // "no result file FILE", or "FILE " and what is wrong with it, in the
  // order of the recordings.
  std::vector<std::string> left_out;
  bool written = false;
};

// A merge that cannot be done; what() is one line per cause.
class MergeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Joins the results of `entries` in `plan`'s --out-dir into `output` (""
// or "-": standard output; a file is written under a temporary name and
// placed, with its settings file, when complete). When a result is left
// out nothing is written, unless `plan.keep_going`: then the others are
// joined. A file with another header row, or one that cannot be read or
// written, is a MergeError. `say` hears of a wait for the folder's lock.
MergeOutcome merge_results(const CorpusPlan& plan, const AnalysisPlan& analysis,
                           const std::vector<CorpusEntry>& entries, const std::string& output,
                           const std::function<void(const std::string&)>& say);

}  // namespace zuk::zuk_run
