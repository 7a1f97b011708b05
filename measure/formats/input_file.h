// Reading an input file whole: a TextGrid, a --segments file. Only regular
// files are read, so a FIFO cannot block the run and a device without end
// (/dev/zero) cannot fill the memory, and no more than a bound is read.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace zuk::zuk_run {

// A file that is there but will not be read (no regular file, larger than
// its bound, or unreadable): what() is a sentence naming the file. The one
// type of it, for the annotation files here and zuk-run's own inputs.
class InputFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file read whole the way every input is: opened without waiting (a FIFO
// would hold the open until a writer came), taken only when it is a
// regular file of at most `limit` bytes, read in blocks. The readers word
// what went wrong themselves.
struct BoundedRead {
  std::string bytes;
  int error = 0;             // errno of a failed open, stat or read; 0: none
  bool failed_open = false;  // the error is the open's
  bool not_regular = false;  // mode tells what it is instead
  unsigned mode = 0;
  bool too_large = false;    // more than the limit, by its size or as read
};
BoundedRead read_bounded(const std::string& path, std::size_t limit);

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
