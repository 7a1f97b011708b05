// zuk's result lines as CSV. A result line is
//   time TAB level TAB eight moments " t=" time-padded-to-3 " " label CR LF
// for a loud frame, and the same without the level (eight 0.000 values)
// for a quiet one. The CSV copies every number as zuk wrote it and leaves
// the level cell of a quiet frame empty.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zuk::zuk_run {

// The field texts of one result line, exactly as zuk wrote them.
struct ResultRow {
  std::string time_ms;
  std::optional<std::string> level_db;  // none for a quiet frame
  std::array<std::string, 8> moments;   // kHz centroid, sd, skewness, kurtosis; then Bark
  std::string label;
};

// The CSV header row (no line end).
std::string_view csv_header();

// Splits one result line without its CR LF; nullopt when it is not one.
std::optional<ResultRow> parse_result_line(std::string_view line);

// One CSV record (no line end); the label quoted by RFC 4180 when needed.
std::string csv_record(const ResultRow& row);

// A whole result text as CSV records, each ended by CR LF (no header).
// nullopt when a line cannot be read; `bad_line` then gets its number.
std::optional<std::string> result_to_csv(std::string_view result, std::size_t* bad_line);

}  // namespace zuk::zuk_run
