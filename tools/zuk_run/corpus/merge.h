// --merge: the per-recording result files of a corpus, measured by any
// number of runs, joined into one file in the order of the recordings.
// Only results that --resume would keep are joined (resume.h: the settings
// file is this run's and names the result's very bytes), so shares made
// with other settings, a result without its settings file or one cut short
// are left out and named. CSV files keep one header row: every file must
// begin with the same header row as the first. zuk's result lines are
// simply concatenated. The joined file is the same, byte for byte, as the
// -o file of one run over all the recordings, and so is its settings file.
//
// The shares of a segment run with --summary keep each recording's summary
// rows in the folder (output_plan.h: summary_rows_path); --merge --summary
// FILE joins those of the results it joins into FILE, one header row,
// rows in the order of the recordings: the summary of one run over all of
// them, with its settings file.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/zuk_run/corpus/corpus_plan.h"
#include "tools/zuk_run/corpus/manifest.h"

namespace zuk::zuk_run {

// What is joined: the results into `output`, unless `results` is false;
// with `summary`, the summary rows into it.
struct MergeOutputs {
  std::string output;
  bool results = true;
  std::optional<std::string> summary;
  std::string summary_header;  // the header row (with its line end) this run's summary has
};

struct MergeOutcome {
  // "no result file FILE", "no summary rows FILE", or "FILE " and what is
  // wrong with it, in the order of the recordings.
  std::vector<std::string> left_out;
  bool written = false;
};

// A merge that cannot be done; what() is one line per cause.
class MergeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Joins the results of `entries` in `plan`'s --out-dir into `to.output`
// ("" or "-": standard output; a file is written under a temporary name
// and placed, with its settings file, when complete), and their summary
// rows into `to.summary`. When a result or its rows are left out nothing
// is written, unless `plan.keep_going`: then the others are joined. A file
// with another header row, or one that cannot be read or written, is a
// MergeError. `say` hears of a wait for the folder's lock.
MergeOutcome merge_results(const CorpusPlan& plan, const AnalysisPlan& analysis,
                           const std::vector<CorpusEntry>& entries, const MergeOutputs& to,
                           const std::function<void(const std::string&)>& say);

}  // namespace zuk::zuk_run
