/*
 * Names a recording's files in the output folder from its default label, so recordings that share
 * a label share a path; --csv changes only the extension of the result file.
 */
#include "tools/zuk_run/output/output_plan.h"

#include <filesystem>

#include "tools/zuk_run/jobs/job_plan.h"

namespace zuk::zuk_run {

std::string result_path(const std::optional<std::string>& out_dir, bool csv, const std::string& recording) {
  return (std::filesystem::path(out_dir.value_or("")) / (default_label(recording) + (csv ? ".csv" : ".txt")))
      .string();
}

std::string summary_rows_path(const std::string& out_dir, const std::string& recording) {
  return (std::filesystem::path(out_dir) / "summary-rows" / (default_label(recording) + ".csv")).string();
}

}  // namespace zuk::zuk_run
