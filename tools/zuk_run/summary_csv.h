// The per-segment summary: a CSV with a header row and one row per
// segment, readable by R (read.csv) and pandas (read_csv) as it stands.
// The file is written under a temporary name beside it and renamed when
// complete, so a file of that name is always whole.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zuk::zuk_run {

struct SegmentReport;

// Writes the header and the rows of every report, in order; "-" is
// standard output. Throws std::system_error naming the file.
void write_summary(const std::string& path, const std::vector<std::string>& columns,
                   const std::vector<std::shared_ptr<const SegmentReport>>& reports);

// The file written whole under a temporary name beside `path`, then renamed
// to it (atomic_output.h).
void write_file_whole(const std::string& path, const std::string& bytes);

// One CSV cell: quoted (RFC 4180) when it holds a comma, quote or line end.
std::string csv_cell(const std::string& text);

// One CSV record (RFC 4180 quoting where needed), ended by CR LF.
std::string csv_row(const std::vector<std::string>& cells);

}  // namespace zuk::zuk_run
