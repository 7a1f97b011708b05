/*
 * Rewrites zuk's result lines as CSV by cutting each one into texts and joining them again,
 * without converting a number, so no digit can change. result_to_csv() takes the text line by line
 * through parse_result_line() and csv_record(); one line that does not fit the expected shape
 * refuses the whole text, so no partial CSV is returned.
 */
#include "tools/zuk_run/result_csv.h"

#include <vector>

namespace zuk::zuk_run {
namespace {

// A number as zuk writes it with width 0: an optional minus, digits and an
// optional point with digits, or the exponent form " d.dddE+dddd".
bool is_number_text(std::string_view text) {
  // One leading minus or blank is dropped, then the rest must begin with a digit: "-12.5" and "
  // 1.5E+0003" pass, "-" and "nan" do not.
  if (!text.empty() && (text[0] == '-' || text[0] == ' ')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (const char c : text) {
    const bool ok = (c >= '0' && c <= '9') || c == '.' || c == 'E' || c == '+' || c == '-';
    if (!ok) return false;
  }
  return text[0] >= '0' && text[0] <= '9';
}

std::string pad_left(std::string_view text, std::size_t width) {
  std::string out;
  if (text.size() < width) out.assign(width - text.size(), ' ');
  out += text;
  return out;
}

// The exponent form's leading blank stands for a plus sign; a CSV cell
// needs no padding.
std::string_view cell_text(std::string_view number) {
  if (!number.empty() && number[0] == ' ') number.remove_prefix(1);
  return number;
}

void put_label(std::string& out, std::string_view label) {
  // A label such as a"b is written as "a""b"; one without these characters goes out unchanged.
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
  std::vector<std::string_view> fields;
  std::string_view values = line.substr(0, tail);
  for (;;) {
    const std::size_t tab = values.find('\t');
    fields.push_back(values.substr(0, tab));
    if (tab == std::string_view::npos) break;
    values.remove_prefix(tab + 1);
  }
  // Time and eight moments make 9 fields; the level of a loud frame makes 10.
  if (fields.size() != 9 && fields.size() != 10) return std::nullopt;
  for (const std::string_view f : fields) {
    if (!is_number_text(f)) return std::nullopt;
  }
  ResultRow row;
  row.time_ms = fields[0];
  std::size_t next = 1;
  if (fields.size() == 10) row.level_db = std::string(fields[next++]);
  for (std::string& m : row.moments) m = fields[next++];

  // The tail must repeat the first field: time 5 requires " t=  5 ", while 1234 stands unpadded.
  const std::string prefix = " t=" + pad_left(row.time_ms, 3) + " ";
  const std::string_view rest = line.substr(tail);
  if (!rest.starts_with(prefix)) return std::nullopt;
  row.label = rest.substr(prefix.size());
  return row;
}

std::string csv_record(const ResultRow& row) {
  std::string out(cell_text(row.time_ms));
  out += ',';
  // The comma after this cell is written either way, so a quiet frame keeps all 11 columns:
  // 5,,0.000 and so on.
  if (row.level_db) out += cell_text(*row.level_db);
  for (const std::string& m : row.moments) {
    out += ',';
    out += cell_text(m);
  }
  out += ',';
  put_label(out, row.label);
  return out;
}

std::optional<std::string> result_to_csv(std::string_view result, std::size_t* bad_line) {
  std::string out;
  std::size_t number = 0;
  while (!result.empty()) {
    ++number;
    const std::size_t end = result.find("\r\n");
    // A last line without CR LF is refused too, as it may be cut short. Empty input gives an empty
    // text, not nullopt.
    const std::optional<ResultRow> row =
        end == std::string_view::npos ? std::nullopt : parse_result_line(result.substr(0, end));
    if (!row) {
      if (bad_line != nullptr) *bad_line = number;
      return std::nullopt;
    }
    out += csv_record(*row);
    out += "\r\n";
    result.remove_prefix(end + 2);
  }
  return out;
}

}  // namespace zuk::zuk_run
