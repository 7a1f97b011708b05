// The recordings one zuk-run measures: those named on the command line,
// then those of the manifest, less the shares of other runs (--shard),
// less the results already complete and made with the same settings
// (--resume). Entries of the manifest
// that cannot be measured (a line giving no recording, a missing file, a
// result name another entry already takes) are refused before any work,
// or, with --keep-going, set aside and named at the end.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/zuk_run/corpus/manifest.h"
#include "tools/zuk_run/corpus/corpus_plan.h"

namespace zuk::zuk_run {

struct WorkList {
  std::vector<CorpusEntry> entries;    // to measure, in their order
  std::vector<std::string> set_aside;  // "WHERE: why", with --keep-going
  std::vector<std::string> notes;      // for standard error
  std::size_t already_complete = 0;    // skipped by --resume
  std::size_t measured_again = 0;      // --resume: results made otherwise, or without settings
  std::vector<std::string> measured_again_files;  // the first 20 of them
};

// Entries that cannot be measured, without --keep-going; what() is one
// line per entry, "WHERE: why".
class CorpusError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws CorpusError, and std::runtime_error when the manifest cannot be
// read. With merge nothing is left out for being missing or complete: the
// list is every entry whose results are to be joined. `analysis` is what
// a result must have been made with to count as complete.
WorkList plan_work(const CorpusPlan& plan, const AnalysisPlan& analysis);

}  // namespace zuk::zuk_run
