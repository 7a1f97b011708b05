// Writing zuk-run's results: files (placed whole, see atomic_output.h) and
// standard output, every failure a std::system_error naming the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tools/zuk_run/files/atomic_output.h"

namespace zuk::zuk_run {

// Reads a whole file.
std::string read_whole_file(const std::string& path);

// Writes `bytes` as the whole content of `path`, placed when complete.
void write_whole_file(const std::string& path, std::string_view bytes);

// A result destination opened at once (so a bad path fails before any
// work): a file, which takes its name only at close(), or standard output
// for "" and "-". Standard output gets whole lines only: each write ends
// at a line end and is made under hold_line() (break_guard.h), so that a
// break leaves the reader whole lines; a pipe gets at most PIPE_BUF bytes
// at a time, which it takes whole or not at all.
class ResultSink {
 public:
  explicit ResultSink(const std::string& path);
  ResultSink(const ResultSink&) = delete;
  ResultSink& operator=(const ResultSink&) = delete;

  void write(std::string_view bytes);
  // Writes the bytes of the file `path` from byte `from` on, copied by the
  // kernel where it can.
  void write_file(const std::string& path, std::uint64_t from = 0);
  // Completes the file (see AtomicOutput::commit); for standard output,
  // writes what is left of a last line without a line end. A sink that
  // goes without close() leaves no file.
  void close();
  const std::string& name() const { return name_; }
  bool is_file() const { return file_ != nullptr; }
  // The file being written; null for standard output.
  AtomicOutput* file() { return file_.get(); }

 private:
  // Writes the whole lines of pending_ to standard output.
  void put_lines();

  std::unique_ptr<AtomicOutput> file_;  // none: standard output
  std::string name_;
  std::string pending_;     // standard output: bytes after its last line end so far
  std::size_t chunk_ = 0;   // the most bytes of whole lines in one write
  bool pipe_ = false;       // standard output is a pipe
};

}  // namespace zuk::zuk_run
