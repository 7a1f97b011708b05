// zuk-run's standard error: whole message lines from any thread, and, when
// standard error is a terminal, a progress line kept below them.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

namespace zuk::zuk_run {

class ProgressLine {
 public:
  // `show`: draw the progress line (only sensible on a terminal).
  ProgressLine(std::size_t total, bool show);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Writes `text` and a line end, above the progress line.
  void say(const std::string& text);
  void started();
  void finished();
  // Removes the progress line.
  void clear();

 private:
  void draw();  // with mutex_ held
  void erase();

  std::mutex mutex_;
  std::size_t total_;
  std::size_t running_ = 0;
  std::size_t done_ = 0;
  bool show_;
  bool drawn_ = false;
};

}  // namespace zuk::zuk_run
