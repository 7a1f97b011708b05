// Reading an input file whole: a TextGrid, a --segments file. Only regular
// files are read, so a FIFO cannot block the run and a device without end
// (/dev/zero) cannot fill the memory, and no more than a bound is read.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace zuk::zuk_run {

class InputFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What an annotation file may hold: far beyond any real TextGrid or
// segments file (a million intervals take some 100 MB), and what zuk-run
// can still hold in memory while it parses them.
inline constexpr std::size_t INPUT_FILE_LIMIT = std::size_t{256} << 20;
inline constexpr const char* INPUT_FILE_LIMIT_TEXT = "256 MiB";

// The bytes of `path`, read in blocks. `what` names the file in messages
// ("the TextGrid"). Throws InputFileError when it cannot be opened or read,
// is no regular file (a folder, a FIFO, a device), or holds more than
// `limit` bytes.
std::string read_input_file(const std::string& path, const std::string& what,
                            std::size_t limit = INPUT_FILE_LIMIT);

}  // namespace zuk::zuk_run
