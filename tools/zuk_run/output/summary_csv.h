// The per-segment summary: a CSV with a header row and one row per
// segment, readable by R (read.csv) and pandas (read_csv) as it stands.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "measure/formats/csv_cells.h"

namespace zuk::zuk_run {

struct SegmentReport;

// The header and the rows of every report, in order.
std::string summary_text(const std::vector<std::string>& columns,
                         const std::vector<std::shared_ptr<const SegmentReport>>& reports);

}  // namespace zuk::zuk_run
