#include "tools/zuk_run/output/summary_csv.h"

#include "tools/zuk_run/jobs/segment_job.h"

namespace zuk::zuk_run {

void summary_blocks(const std::vector<std::string>& columns,
                    const std::vector<std::shared_ptr<const SegmentReport>>& reports,
                    const std::function<void(std::string_view)>& put) {
  std::string block = csv_row(columns);
  const auto add = [&](std::string_view text, bool last) {
    block += text;
    if (block.size() < (std::size_t{1} << 20) && !last) return;
    put(block);
    block.clear();
  };
  for (const auto& report : reports) {
    if (!report->failure.empty()) {
      // A recording that failed says so in a row of its own, so that the
      // summary never looks complete without it.
      std::vector<std::string> row(columns.size());
      row.front() = report->recording;
      row.back() = "not measured: " + report->failure;
      add(csv_row(row), false);
    }
    report->summary_rows.for_each_block([&](std::string_view rows) { add(rows, false); });
  }
  add("", true);
}

}  // namespace zuk::zuk_run
