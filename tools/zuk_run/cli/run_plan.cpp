/*
 * Copies the parsed options into the two plans that the corpus and output code take, so that
 * neither needs the whole of Options. The corpus plan comes from the options alone, whereas the
 * output plan also needs the jobs, and so has to wait until the work is planned.
 */
#include "tools/zuk_run/cli/run_plan.h"

#include "tools/zuk_run/cli/segment_options.h"

namespace zuk::zuk_run {

CorpusPlan corpus_plan_of(const Options& o) {
  CorpusPlan p;
  p.recordings = o.recordings;
  p.manifest = o.manifest;
  p.shard = o.shard;
  p.resume = o.resume;
  p.merge = o.merge;
  p.keep_going = o.keep_going;
  p.out_dir = o.out_dir;
  p.csv = o.csv;
  p.label = o.label;
  p.textgrid = o.textgrid;
  p.jobs = o.jobs;
  p.split_pieces = o.split_pieces;
  p.split_auto = o.split_auto;
  return p;
}

OutputPlan output_plan_of(const Options& o, const std::vector<RecordingJob>& jobs) {
  OutputPlan p;
  p.output = o.output;
  p.out_dir = o.out_dir;
  p.summary = o.summary;
  p.plot = o.plot;
  p.calibrate = o.calibrate;
  p.cal = o.cal;
  p.csv = o.csv;
  p.segments = segment_mode(o);
  p.keep_going = o.keep_going;
  p.measures = o.measures;
  for (const RecordingJob& job : jobs) {
    p.recordings.push_back(job.path);
    // Jobs without a TextGrid add nothing, so textgrids cannot be paired with recordings by index.
    if (!job.textgrid.empty()) p.textgrids.push_back(job.textgrid);
  }
  p.segments_file = o.segments;
  p.manifest = o.manifest;
  p.merge = o.merge;
  return p;
}

}  // namespace zuk::zuk_run
