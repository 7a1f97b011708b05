#include "tools/zuk_run/output/summary_csv.h"

#include <memory>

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
  // Written a block at a time: the rows of a million segments are not
  // copied into one text first.
  std::unique_ptr<ResultSink> sink;
  std::unique_ptr<AtomicOutput> file;
  if (path == "-") {
    sink = std::make_unique<ResultSink>(path);
  } else {
    file = std::make_unique<AtomicOutput>(path);
  }
  std::string block = csv_row(columns);
  const auto put = [&](const std::string& text, bool last) {
    block += text;
    if (block.size() < (1 << 20) && !last) return;
    if (sink) sink->write(block);
    else file->write(block);
    block.clear();
  };
  for (const auto& report : reports) {
    if (!report->failure.empty()) {
      // A recording that failed says so in a row of its own, so that the
      // file never looks complete without it.
      std::vector<std::string> row(columns.size());
      row.front() = report->recording;
      row.back() = "not measured: " + report->failure;
      put(csv_row(row), false);
    }
    for (const std::string& rows : report->summary_rows.blocks()) put(rows, false);
  }
  put("", true);
  if (sink) {
    sink->close();
    return;
  }
  const auto hold = hold_breaks();
  file->commit();
}

}  // namespace zuk::zuk_run
