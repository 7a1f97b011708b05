#include "tools/zuk_run/output/summary_csv.h"

#include "tools/zuk_run/files/atomic_output.h"
#include "tools/zuk_run/files/break_guard.h"
#include "tools/zuk_run/files/file_output.h"
#include "tools/zuk_run/jobs/segment_job.h"

namespace zuk::zuk_run {

void write_file_whole(const std::string& path, const std::string& bytes) {
  AtomicOutput out(path);
  out.write(bytes);
  const auto hold = hold_breaks();
  out.commit();
}

void write_summary(const std::string& path, const std::vector<std::string>& columns,
                   const std::vector<std::shared_ptr<const SegmentReport>>& reports) {
  std::string text = csv_row(columns);
  for (const auto& report : reports) {
    if (!report->failure.empty()) {
      // A recording that failed says so in a row of its own, so that the
      // file never looks complete without it.
      std::vector<std::string> row(columns.size());
      row.front() = report->recording;
      row.back() = "not measured: " + report->failure;
      text += csv_row(row);
    }
    for (const std::vector<std::string>& row : report->summary_rows) text += csv_row(row);
  }
  if (path == "-") {
    ResultSink out(path);
    out.write(text);
    out.close();
    return;
  }
  write_file_whole(path, text);
}

}  // namespace zuk::zuk_run
