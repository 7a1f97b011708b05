/*
 * Turns zuk's result text into CSV without converting its numbers: each field is checked character
 * by character and copied as text. result_rows cuts the text at every CR LF and passes the lines
 * to parse_result_line, which gives rows that append_csv_record can write as records. The rows and
 * lines are views, so the text they came from must outlive them.
 */
#include "measure/formats/result_csv.h"

#include <array>

#include "core/number_text.h"

namespace zuk::zuk_run {
namespace {

// A number as zuk writes it with width 0: an optional minus, digits and an
// optional point with digits, or the exponent form " d.dddE+dddd".
bool is_number_text(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == ' ')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (const char c : text) {
    const bool ok = (c >= '0' && c <= '9') || c == '.' || c == 'E' || c == '+' || c == '-';
    if (!ok) return false;
  }
  // A digit must come first after the optional sign or blank, so "-", ".5" and "E5" are refused.
  return text[0] >= '0' && text[0] <= '9';
}

// The exponent form's leading blank stands for a plus sign; a CSV cell
// needs no padding.
std::string_view cell_text(std::string_view number) {
  if (!number.empty() && number[0] == ' ') number.remove_prefix(1);
  return number;
}

// Quotes are added only for a comma, a quote, CR or LF. A quote inside is doubled, so a"b is
// written as "a""b".
void put_label(std::string& out, std::string_view label) {
  if (label.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += label;
    return;
  }
  out += '"';
  for (const char c : label) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string_view csv_header() {
  return "time_ms,level_db,khz_centroid,khz_sd,khz_skewness,khz_kurtosis,"
         "bark_centroid,bark_sd,bark_skewness,bark_kurtosis,label";
}

std::optional<ResultRow> parse_result_line(std::string_view line) {
  // Numbers never hold a 't', so the first " t=" starts the tail.
  const std::size_t tail = line.find(" t=");
  if (tail == std::string_view::npos) return std::nullopt;
  std::array<std::string_view, 10> fields;
  std::size_t count = 0;
  std::string_view values = line.substr(0, tail);
  for (;;) {
    // Tested before the store, so an eleventh field ends the parse instead of running past the
    // array.
    if (count == fields.size()) return std::nullopt;
    const std::size_t tab = values.find('\t');
    fields[count++] = values.substr(0, tab);
    if (tab == std::string_view::npos) break;
    values.remove_prefix(tab + 1);
  }
  // Nine fields are the time and eight moments; a tenth is the level, which stands second.
  if (count != 9 && count != 10) return std::nullopt;
  for (std::size_t i = 0; i < count; ++i) {
    if (!is_number_text(fields[i])) return std::nullopt;
  }
  ResultRow row;
  row.time_ms = fields[0];
  std::size_t next = 1;
  if (count == 10) row.level_db = fields[next++];
  for (std::string_view& m : row.moments) m = fields[next++];

  // The tail: " t=", the time padded on the left to 3 characters, a blank.
  std::string_view rest = line.substr(tail + 3);
  // A time of "5" must be preceded by two padding blanks, and one of "1234" by none.
  for (std::size_t pad = row.time_ms.size(); pad < 3; ++pad) {
    if (!rest.starts_with(' ')) return std::nullopt;
    rest.remove_prefix(1);
  }
  // The tail must repeat the first field's text exactly, which catches a line whose parts do not
  // belong together.
  if (!rest.starts_with(row.time_ms)) return std::nullopt;
  rest.remove_prefix(row.time_ms.size());
  if (!rest.starts_with(' ')) return std::nullopt;
  // Everything after the blank is the label, which may be empty or hold blanks itself.
  row.label = rest.substr(1);
  return row;
}

void append_csv_record(std::string& out, const ResultRow& row) {
  out += cell_text(row.time_ms);
  out += ',';
  // Without a level nothing goes between the two commas, so the moments stay in their columns.
  if (row.level_db) out += cell_text(*row.level_db);
  for (const std::string_view m : row.moments) {
    out += ',';
    out += cell_text(m);
  }
  out += ',';
  put_label(out, row.label);
}

std::string negative_share_text(float share) { return format_real(share, 0, 4); }

std::string csv_header_line(bool flag_column) {
  return std::string(csv_header()) + (flag_column ? ",flag,negative_share" : "") + "\r\n";
}

std::optional<std::vector<std::string_view>> result_lines(std::string_view result) {
  std::vector<std::string_view> lines;
  // A guess at the number of lines; it affects only how often the vector grows.
  lines.reserve(result.size() / 64);
  while (!result.empty()) {
    const std::size_t end = result.find("\r\n");
    if (end == std::string_view::npos) return std::nullopt;
    lines.push_back(result.substr(0, end + 2));
    result.remove_prefix(end + 2);
  }
  return lines;
}

std::optional<std::vector<ResultRow>> result_rows(std::string_view result, std::size_t* bad_line) {
  std::vector<ResultRow> rows;
  while (!result.empty()) {
    const std::size_t end = result.find("\r\n");
    std::optional<ResultRow> row =
        end == std::string_view::npos ? std::nullopt : parse_result_line(result.substr(0, end));
    // Leaving here also covers a missing line end, where end is npos and end + 2 below would wrap
    // round.
    if (!row) {
      if (bad_line != nullptr) *bad_line = rows.size() + 1;
      return std::nullopt;
    }
    rows.push_back(std::move(*row));
    result.remove_prefix(end + 2);
  }
  return rows;
}

}  // namespace zuk::zuk_run
