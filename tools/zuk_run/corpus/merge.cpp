#include "tools/zuk_run/corpus/merge.h"

#include <sys/stat.h>

#include <optional>
#include <string_view>
#include <system_error>

#include "tools/zuk_run/files/file_output.h"

namespace zuk::zuk_run {
namespace {

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The first line with its line end; the whole text when it has none.
std::string_view first_line(std::string_view text) {
  const std::size_t end = text.find('\n');
  return end == std::string_view::npos ? text : text.substr(0, end + 1);
}

void join(const std::vector<std::string>& files, bool csv, ResultSink& sink) {
  std::optional<std::string> header;
  for (const std::string& f : files) {
    if (!csv) {
      sink.write_file(f);
      continue;
    }
    const std::string text = read_whole_file(f);
    const std::string_view line = first_line(text);
    if (!header) {
      header = std::string(line);
      sink.write(*header);
    } else if (line != *header) {
      throw MergeError(f + " does not begin with the header row of " + files.front() +
                       "; were they made with the same options?");
    }
    sink.write(std::string_view(text).substr(line.size()));
  }
}

}  // namespace

MergeOutcome merge_results(const std::vector<std::string>& files, bool csv,
                           const std::string& output, bool skip_missing) {
  MergeOutcome outcome;
  std::vector<std::string> present;
  for (const std::string& f : files) (is_regular_file(f) ? present : outcome.missing).push_back(f);
  if (!outcome.missing.empty() && !skip_missing) {
    std::string text;
    for (const std::string& m : outcome.missing) text += (text.empty() ? "" : "\n") + ("no result file " + m);
    throw MergeError(text);
  }
  try {
    ResultSink out(output);  // a file is placed only whole
    join(present, csv, out);
    out.close();
  } catch (const std::system_error& e) {
    throw MergeError(e.what());
  }
  return outcome;
}

}  // namespace zuk::zuk_run
