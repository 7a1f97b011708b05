// The per-segment summary: a CSV with a header row and one row per
// segment, readable by R (read.csv) and pandas (read_csv) as it stands.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "measure/formats/csv_cells.h"

namespace zuk::zuk_run {

struct SegmentReport;

// The header and the rows of every report, in order, handed to `put` a
// block of about a MiB at a time: the rows of a million segments are never
// copied into one text.
void summary_blocks(const std::vector<std::string>& columns,
                    const std::vector<std::shared_ptr<const SegmentReport>>& reports,
                    const std::function<void(std::string_view)>& put);

}  // namespace zuk::zuk_run
