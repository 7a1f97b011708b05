// zuk's result lines as CSV. A result line is
//   time TAB level TAB eight moments " t=" time-padded-to-3 " " label CR LF
// for a loud frame, and the same without the level (eight 0.000 values)
// for a quiet one. The CSV copies every number as zuk wrote it and leaves
// the level cell of a quiet frame empty.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuk::zuk_run {

// The field texts of one result line, exactly as zuk wrote them: views
// into the line, so that splitting allocates nothing.
struct ResultRow {
  std::string_view time_ms;
  std::optional<std::string_view> level_db;  // none for a quiet frame
  std::array<std::string_view, 8> moments;   // kHz centroid, sd, skewness, kurtosis; then Bark
  std::string_view label;
};

// The CSV header row (no line end).
std::string_view csv_header();

// With --cal a column `flag` holds CAL_NEGATIVE_FLAG for every loud frame
// with a negative power once the calibration is subtracted
// (spectrum/cal_negative.h), so such frames can be filtered out, and is
// empty for every other frame; the last, `negative_share`, holds the share
// of the weight the negative powers carry (empty for a quiet frame), for a
// cut of one's own.
inline constexpr std::string_view CAL_NEGATIVE_FLAG = "cal-negative";

// A negative share's cell, with 4 decimals.
std::string negative_share_text(float share);

// The header row with its CR LF, with the flag columns or without.
std::string csv_header_line(bool flag_column);

// Splits one result line without its CR LF; nullopt when it is not one.
std::optional<ResultRow> parse_result_line(std::string_view line);

// Appends one CSV record (no line end) to `out`; the label quoted by
// RFC 4180 when needed.
void append_csv_record(std::string& out, const ResultRow& row);

// Far longer than any result line (some 100 bytes and a 127-byte label).
inline constexpr std::size_t RESULT_LINE_MAX = 4096;

// A whole result text split into its lines, each with its CR LF; nullopt
// when the text does not end in a line end.
std::optional<std::vector<std::string_view>> result_lines(std::string_view result);

// A whole result text read line by line (the rows are views into it);
// nullopt when a line cannot be read or has no line end; `bad_line` then
// gets its number.
std::optional<std::vector<ResultRow>> result_rows(std::string_view result, std::size_t* bad_line);

}  // namespace zuk::zuk_run
