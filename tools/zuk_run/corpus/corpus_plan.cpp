/*
 * Turns a corpus entry into a job: the entry's own label wins over the plan's, but its TextGrid
 * counts only when the plan says auto.
 */
#include "tools/zuk_run/corpus/corpus_plan.h"

#include "measure/formats/segment_source.h"

namespace zuk::zuk_run {

RecordingJob job_of(const CorpusPlan& plan, const CorpusEntry& entry) {
  RecordingJob job;
  job.path = entry.recording;
  job.label = entry.label ? entry.label : plan.label;
  if (plan.textgrid) {
    if (*plan.textgrid != "auto") job.textgrid = *plan.textgrid;
    else job.textgrid = entry.textgrid.empty() ? textgrid_beside(entry.recording) : entry.textgrid;
  }
  return job;
}

}  // namespace zuk::zuk_run
