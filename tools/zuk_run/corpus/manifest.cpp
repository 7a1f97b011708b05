/*
 * Turns the text of a manifest into entries to measure and a list of the lines that give none. The
 * text is cut into lines first, and the first one that is not blank decides how the rest is read:
 * a CSV header hands the later lines to read_csv, anything else makes them a plain list. A line's
 * place in the vector is carried along to the end, since it becomes the line number in messages. A
 * bad CSV line is noted and the reading goes on, so one pass finds them all.
 */
#include "tools/zuk_run/corpus/manifest.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "tools/zuk_run/files/input_file.h"

namespace zuk::zuk_run {
namespace {

namespace fs = std::filesystem;

// A line end at the very end opens no further line: "a\n" gives one line, "a\n\n" gives "a" and an
// empty one. Blank lines are kept, because dropping them here would shift the line numbers.
std::vector<std::string> split_lines(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

bool is_blank(const std::string& line) {
  return line.find_first_not_of(" \t") == std::string::npos;
}

// An empty path stays empty instead of turning into the folder, because read_csv takes an empty
// result to mean that the field was not given.
std::string beside(const fs::path& folder, const std::string& path) {
  if (path.empty() || fs::path(path).is_absolute()) return path;
  return (folder / path).string();
}

std::string where(const std::string& manifest, std::size_t line_index) {
  return manifest + " line " + std::to_string(line_index + 1);
}

// The match is exact, so "Recording" or " recording" is not found; of two columns with the same
// name the first counts.
std::optional<std::size_t> column(const std::vector<std::string>& header, const char* name) {
  const auto at = std::find(header.begin(), header.end(), name);
  if (at == header.end()) return {};
  return static_cast<std::size_t>(at - header.begin());
}

void read_csv(const std::vector<std::string>& lines, std::size_t header_line,
              const std::vector<std::string>& header, const std::string& path,
              const fs::path& folder, Manifest& m) {
  // Relies on parse_manifest having found this column before the call; the other two may be
  // absent.
  const std::size_t recording = *column(header, "recording");
  const std::optional<std::size_t> label = column(header, "label");
  const std::optional<std::size_t> textgrid = column(header, "textgrid");
  m.has_textgrid_column = textgrid.has_value();
  for (std::size_t i = header_line + 1; i < lines.size(); ++i) {
    if (is_blank(lines[i])) continue;
    const std::string origin = where(path, i);
    const std::optional<std::vector<std::string>> fields = split_csv_record(lines[i]);
    if (!fields) {
      m.bad_lines.push_back({i + 1, origin + ": a quoted field is not closed (a quote inside one is "
                                     "written twice: \"\")"});
      continue;
    }
    // A surplus field, such as one made by an unquoted comma in a path, would shift the columns,
    // so the line is refused. A short line is accepted.
    if (fields->size() > header.size()) {
      m.bad_lines.push_back({i + 1, origin + ": " + std::to_string(fields->size()) + " fields, but the header has " +
                            std::to_string(header.size())});
      continue;
    }
    // Gives an empty string both for a column the header lacks and for one past the end of a short
    // line, so the code below treats them like a field left empty.
    const auto field = [&](std::optional<std::size_t> k) {
      return k && *k < fields->size() ? (*fields)[*k] : std::string();
    };
    CorpusEntry e;
    e.recording = beside(folder, field(recording));
    if (e.recording.empty()) {
      m.bad_lines.push_back({i + 1, origin + ": the recording field is empty"});
      continue;
    }
    if (const std::string l = field(label); !l.empty()) {
      // zuk ends each line at the label; a line break in it would split them.
      if (l.find_first_of("\r\n") != std::string::npos) {
        const char* what = l.find('\r') != std::string::npos ? "a carriage return (CR)" : "a line feed (LF)";
        m.bad_lines.push_back({i + 1, origin + ": the label holds " + std::string(what) +
                                          ", which would split every result line: a label is one line"});
        continue;
      }
      e.label = l;
    }
    e.textgrid = beside(folder, field(textgrid));
    e.origin = origin;
    e.line = i + 1;
    m.entries.push_back(std::move(e));
  }
}

}  // namespace

// Takes one field per turn, with `i` at its first character. For a,"b ""c""", the fields are a,
// then b "c", then an empty one after the last comma. A quote is special only as the first
// character of a field: a"b is kept as it stands. An empty line gives one empty field.
std::optional<std::vector<std::string>> split_csv_record(const std::string& line) {
  std::vector<std::string> fields(1);
  std::size_t i = 0;
  while (i <= line.size()) {
    // Bound anew in each turn, as the emplace_back below may move the fields.
    std::string& field = fields.back();
    if (i < line.size() && line[i] == '"') {
      ++i;
      for (;;) {
        if (i >= line.size()) return std::nullopt;
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += line[i++];
      }
      if (i < line.size() && line[i] != ',') return std::nullopt;
    } else {
      // The last field has no comma after it; the cap turns npos into the end of the line.
      const std::size_t comma = std::min(line.find(',', i), line.size());
      field = line.substr(i, comma - i);
      i = comma;
    }
    if (i >= line.size()) break;
    ++i;  // the comma
    fields.emplace_back();
    if (i == line.size()) break;  // a last, empty field
  }
  return fields;
}

Manifest read_manifest(const std::string& path) {
  std::string text;
  try {
    text = read_input_file(path, MANIFEST);
  } catch (const std::system_error& e) {
    throw std::runtime_error(std::string("cannot read the manifest: ") + e.what());
  }
  return parse_manifest(text, path);
}

Manifest parse_manifest(std::string_view text, const std::string& path) {
  const std::vector<std::string> lines = split_lines(text);
  const fs::path folder = fs::path(path).parent_path();
  Manifest m;
  std::size_t first = 0;
  while (first < lines.size() && is_blank(lines[first])) ++first;
  if (first < lines.size()) {
    // A first line that is no valid record, or has no such field, is not an error but the first
    // line of a plain list. There '#' marks a comment and commas belong to the path; under a CSV
    // header a line beginning with '#' is an ordinary record.
    const std::optional<std::vector<std::string>> header = split_csv_record(lines[first]);
    if (header && column(*header, "recording")) {
      read_csv(lines, first, *header, path, folder, m);
      return m;
    }
  }
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (is_blank(lines[i]) || lines[i].starts_with('#')) continue;
    m.entries.push_back({beside(folder, lines[i]), std::nullopt, "", where(path, i), i + 1});
  }
  return m;
}

}  // namespace zuk::zuk_run
