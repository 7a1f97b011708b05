// Which recordings a run measures and how many at once, as the command
// line settled it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/zuk_run/corpus/manifest.h"
#include "tools/zuk_run/corpus/shard.h"
#include "tools/zuk_run/jobs/job_plan.h"

namespace zuk::zuk_run {

struct CorpusPlan {
  std::vector<std::string> recordings;  // named on the command line
  std::optional<std::string> manifest;  // recordings listed in a file
  std::optional<Shard> shard;           // only this share of them
  bool resume = false;                  // skip results already complete
  bool merge = false;                   // join the results instead
  bool keep_going = false;              // set bad entries aside, measure the rest
  std::optional<std::string> out_dir;   // where the result files are
  bool csv = false;
  std::optional<std::string> label;     // every recording's label; none: each its own
  std::optional<std::string> textgrid;  // a file, or "auto": the manifest's or NAME.TextGrid beside

  unsigned jobs = 0;     // recordings at once; 0: one per core
  int split_pieces = 1;  // pieces of a recording at once, where that is exact
  bool split_auto = false;
};

// The job of a corpus entry: its label (the manifest's, else the command
// line's) and its TextGrid (the file given; with "auto" the manifest's, else
// NAME.TextGrid beside it).
RecordingJob job_of(const CorpusPlan& plan, const CorpusEntry& entry);

}  // namespace zuk::zuk_run
