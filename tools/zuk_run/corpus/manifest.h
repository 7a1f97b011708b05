// Reading a manifest: the list of recordings of a corpus, kept in a file.
//
// Two forms, told apart by the first line that is not blank:
// - a CSV file (RFC 4180, one record per line) when that line is a header
//   with a field "recording"; further columns are "label" (the series
//   label of that recording's lines, when not empty; one holding a line
//   break is a bad line), "textgrid" (an
//   annotation file, kept for segment measures) and any others, ignored;
// - otherwise one recording per line; blank lines and lines whose first
//   character is '#' are skipped.
// A UTF-8 byte order mark at the start and a CR before each line end are
// dropped. Relative paths are taken relative to the folder of the manifest.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zuk::zuk_run {

struct CorpusEntry {
  std::string recording;             // the path zuk-run opens
  std::optional<std::string> label;  // from a label column, when not empty
  std::string textgrid;              // from a textgrid column; empty: none
  std::string origin;                // where it came from, for messages: "FILE line N"
  std::size_t line = 0;              // N; 0: from the command line
};

struct BadLine {
  std::size_t line = 0;
  std::string text;  // "FILE line N: reason"
};

struct Manifest {
  std::vector<CorpusEntry> entries;  // in the order of the file
  std::vector<BadLine> bad_lines;  // lines that give no recording
  bool has_textgrid_column = false;
};

// Throws std::runtime_error when the file cannot be read, and
// InputFileError (input_file.h) when it is no regular file or larger than
// any manifest.
Manifest read_manifest(const std::string& path);

// The same from the file's text; `path` names it in messages and places
// its relative paths.
Manifest parse_manifest(std::string_view text, const std::string& path);

// The fields of one CSV record; std::nullopt when a quote is left open or
// a quoted field is followed by anything but a comma.
std::optional<std::vector<std::string>> split_csv_record(const std::string& line);

}  // namespace zuk::zuk_run
