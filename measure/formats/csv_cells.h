// CSV cells and records as zuk-run writes them (RFC 4180).
#pragma once

#include <string>
#include <vector>

namespace zuk::zuk_run {

// One CSV cell: quoted (RFC 4180) when it holds a comma, quote or line end.
std::string csv_cell(const std::string& text);

// One CSV record (RFC 4180 quoting where needed), ended by CR LF.
std::string csv_row(const std::vector<std::string>& cells);

}  // namespace zuk::zuk_run
