// The per-segment summary: a CSV with a header row and one row per
// segment, readable by R (read.csv) and pandas (read_csv) as it stands.
// The file is written under a temporary name beside it and renamed when
// complete, so a file of that name is always whole.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "measure/formats/csv_cells.h"

namespace zuk::zuk_run {

struct SegmentReport;

// Writes the header and the rows of every report, in order; "-" is
// standard output. Throws std::system_error naming the file.
void write_summary(const std::string& path, const std::vector<std::string>& columns,
                   const std::vector<std::shared_ptr<const SegmentReport>>& reports);

// The file written whole under a temporary name beside `path`, then renamed
// to it (atomic_output.h).
void write_file_whole(const std::string& path, const std::string& bytes);

}  // namespace zuk::zuk_run
