// --merge: the per-recording result files of a corpus, measured by any
// number of runs, joined into one file in the order of the recordings.
// CSV files keep one header row: every file must begin with the same
// header row as the first. zuk's result lines are simply concatenated.
// The joined file is the same, byte for byte, as the -o file of one run
// over all the recordings.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace zuk::zuk_run {

struct MergeOutcome {
  std::vector<std::string> missing;  // result files that are not there
};

// A merge that cannot be done; what() is one line per cause.
class MergeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Joins `files` into `output` ("" or "-": standard output; a file is
// written under a temporary name and renamed when complete). Missing files
// are a MergeError naming all of them, and nothing is written, unless
// `skip_missing`: then the others are joined and the missing ones
// returned. A file with another header row, or one that cannot be read or
// written, is a MergeError.
MergeOutcome merge_results(const std::vector<std::string>& files, bool csv,
                           const std::string& output, bool skip_missing);

}  // namespace zuk::zuk_run
