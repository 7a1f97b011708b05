// A fresh folder for one test's files (the stand-in host's ScratchDir),
// whole-file reads and writes, and line splitting. Shared by the black-box
// tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tools/standin/scratch_dir.h"

namespace zuk::test_support {

// The tests' scratch folders, named zuk_test.XXXXXX.
struct ScratchDir : standin::ScratchDir {
  ScratchDir() : standin::ScratchDir("zuk_test") {}
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The lines of a text file, each with its CR LF; a last line without one
// is a line too.
inline std::vector<std::string> split_lines(const std::string& data) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t end = data.find("\r\n", start);
    end = end == std::string::npos ? data.size() : end + 2;
    lines.push_back(data.substr(start, end - start));
    start = end;
  }
  return lines;
}

}  // namespace zuk::test_support
