#include "tools/zuk_run/output/summary_csv.h"

#include "tools/zuk_run/jobs/segment_job.h"

namespace zuk::zuk_run {

std::string summary_text(const std::vector<std::string>& columns,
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
  return text;
}

}  // namespace zuk::zuk_run
