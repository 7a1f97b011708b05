// Reading zuk-run's CSV outputs (no quoted cells) in the tests: the rows
// and a cell by its column's name.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace zuk::zuk_run_support {

using Csv = std::vector<std::vector<std::string>>;

inline Csv csv_rows(const std::string& text) {
  Csv rows;
  for (std::string line : test_support::split_lines(text)) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::vector<std::string> cells;
    std::stringstream in(line);
    for (std::string c; std::getline(in, c, ',');) cells.push_back(c);
    // getline yields nothing after a final comma, so "a,b," would give two cells; the empty third
    // is added here. An empty line stays a row with no cells.
    if (!line.empty() && line.back() == ',') cells.emplace_back();
    rows.push_back(cells);
  }
  return rows;
}

// Row 0 is the header, so data starts at row 1. A missing row or column fails the test and still
// returns "", while a row shorter than the header gives "" without a failure. Of two columns with
// the same name, the first counts.
inline std::string csv_cell(const Csv& csv, std::size_t row, const std::string& column) {
  if (csv.empty() || row >= csv.size()) {
    ADD_FAILURE() << "no row " << row;
    return "";
  }
  for (std::size_t c = 0; c < csv[0].size(); ++c) {
    if (csv[0][c] == column) return c < csv[row].size() ? csv[row][c] : "";
  }
  ADD_FAILURE() << "no column " << column;
  return "";
}

}  // namespace zuk::zuk_run_support
