// Writing zuk-run's results: whole files and standard output, every
// failure a std::system_error naming the file.
#pragma once

#include <string>
#include <string_view>

namespace zuk::zuk_run {

// Reads a whole file.
std::string read_whole_file(const std::string& path);

// Creates or empties `path` and writes `bytes` to it.
void write_whole_file(const std::string& path, std::string_view bytes);

// A result destination opened at once (so a bad path fails before any work):
// a file created or emptied, or standard output for "" and "-".
class ResultSink {
 public:
  explicit ResultSink(const std::string& path);
  ResultSink(const ResultSink&) = delete;
  ResultSink& operator=(const ResultSink&) = delete;
  ~ResultSink();

  void write(std::string_view bytes);
  // Writes the bytes of the file `path`, copied by the kernel where it can.
  void write_file(const std::string& path);
  void close();  // reports a failing close; the destructor does not
  const std::string& name() const { return name_; }
  bool is_file() const { return owned_; }  // not standard output

 private:
  int fd_;
  bool owned_;
  std::string name_;
};

}  // namespace zuk::zuk_run
