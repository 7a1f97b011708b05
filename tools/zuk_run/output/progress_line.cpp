/*
 * Writes messages and a redrawn count line to standard error. say, started, finished and clear
 * hold mutex_ throughout, so erase and draw must not lock it again. After clear, show_ stays
 * false: say still writes its text, but the line does not return.
 */
#include "tools/zuk_run/output/progress_line.h"

#include <unistd.h>

namespace zuk::zuk_run {
namespace {

void put(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = ::write(2, text.data() + at, text.size() - at);
    if (n <= 0) return;  // standard error gone: nothing better to do
    at += static_cast<std::size_t>(n);
  }
}

}  // namespace

ProgressLine::ProgressLine(std::size_t total, bool show) : total_(total), show_(show) {}

void ProgressLine::erase() {
  if (drawn_) put("\r\033[K");
  drawn_ = false;
}

void ProgressLine::draw() {
  if (!show_) return;
  // The closing erase code wipes what a longer line left, as when running falls from 10 to 9.
  put("\rzuk-run: " + std::to_string(done_) + " of " + std::to_string(total_) +
      " recordings done, " + std::to_string(running_) + " running\033[K");
  drawn_ = true;
}

void ProgressLine::say(const std::string& text) {
  const std::lock_guard lock(mutex_);
  erase();
  put(text + "\n");
  draw();
}

void ProgressLine::started() {
  const std::lock_guard lock(mutex_);
  ++running_;
  draw();
}

void ProgressLine::finished() {
  const std::lock_guard lock(mutex_);
  --running_;
  ++done_;
  draw();
}

void ProgressLine::clear() {
  const std::lock_guard lock(mutex_);
  erase();
  show_ = false;
}

}  // namespace zuk::zuk_run
