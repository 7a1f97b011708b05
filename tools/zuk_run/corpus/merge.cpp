/*
 * Joins stored results by first sorting the entries into those that can be used and those left
 * out, and then copying the usable files one after another. Each result is judged by check_result,
 * which also returns how its recording was measured; those records go into the settings of the
 * joined file. If something is left out and the plan does not keep going, the function returns
 * before any output is opened. Header rows are compared before the first write, so files that do
 * not fit together leave no half of the output behind.
 */
#include "tools/zuk_run/corpus/merge.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "tools/zuk_run/corpus/resume.h"
#include "tools/zuk_run/files/file_output.h"
#include "tools/zuk_run/files/folder_lock.h"
#include "tools/zuk_run/jobs/settings_json.h"
#include "tools/zuk_run/output/output_plan.h"

namespace zuk::zuk_run {
namespace {

// A header row is one line of column names.
constexpr std::size_t HEADER_MAX = 65536;

// The first line of a file with its line end (the whole prefix read when it
// has none within HEADER_MAX bytes).
std::string first_line(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer should the path be a named pipe.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + path);
  std::string text(HEADER_MAX, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t n = ::read(fd, text.data() + filled, text.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
    // The unread part of the buffer holds zero bytes, so a line feed is found only in what was
    // read; npos is larger than `filled` and keeps the loop going.
    if (text.find('\n') < filled) break;
  }
  ::close(fd);
  text.resize(filled);
  const std::size_t end = text.find('\n');
  // The line end stays in the result, so that its length is the offset of the first data row,
  // which join relies on.
  return end == std::string::npos ? text : text.substr(0, end + 1);
}

// Every file begins with the header row of the first.
void check_headers(const std::vector<std::string>& files) {
  if (files.empty()) return;
  const std::string header = first_line(files.front());
  for (const std::string& f : files) {
    if (first_line(f) != header) {
      throw MergeError(f + " does not begin with the header row of " + files.front() +
                       "; were they made with the same options?");
    }
  }
}

// Every file of summary rows begins with the header row of this run's
// summary: one of another measure, other points or other measures was
// made with other options.
void check_summary_headers(const std::vector<std::string>& files, const std::string& header) {
  // Compared with the header this run would write, not with that of the first file: shares that
  // agree with each other but were all made with other options are refused too.
  for (const std::string& f : files) {
    if (first_line(f) != header) {
      throw MergeError(f + " does not begin with the header row of a summary with these options; "
                       "were its shares measured with the same options?");
    }
  }
}

// For CSV the header of the first file is written once and each file is copied from the byte after
// its own. Headers "a,b\n" are 4 bytes long, so copying starts at offset 4. With no files nothing
// is written, not even a header row.
void join(const std::vector<std::string>& files, bool csv, ResultSink& sink) {
  std::optional<std::string> header;
  for (const std::string& f : files) {
    if (!csv) {
      sink.write_file(f);
      continue;
    }
    const std::string line = first_line(f);
    if (!header) {
      header = line;
      sink.write(*header);
    } else if (line != *header) {
      throw MergeError(f + " does not begin with the header row of " + files.front() +
                       "; were they made with the same options?");
    }
    sink.write_file(f, line.size());
  }
}

}  // namespace

MergeOutcome merge_results(const CorpusPlan& plan, const AnalysisPlan& analysis,
                           const std::vector<CorpusEntry>& entries, const MergeOutputs& to,
                           const std::function<void(const std::string&)>& say) {
  MergeOutcome outcome;
  const std::optional<CalibrationUse> calibration =
      analysis.cal ? std::optional(calibration_use(*analysis.cal)) : std::nullopt;
  // The folder must be set in the plan. The lock may be absent, and check_result then gets a null
  // pointer and reads without a hold.
  std::optional<FolderLock> lock = FolderLock::for_reading(*plan.out_dir);
  // These two and `measured` grow together, so the same position in each stands for the same
  // recording, in the order of the entries.
  std::vector<std::string> joined, rows;
  std::vector<MeasuredRecording> measured;
  for (const CorpusEntry& e : entries) {
    const std::string file = result_path(plan.out_dir, plan.csv, e.recording);
    ResultCheck check = check_result(analysis, job_of(plan, e), file, calibration, lock ? &*lock : nullptr);
    const std::string rows_file = summary_rows_path(*plan.out_dir, e.recording);
    // Missing rows leave out the whole recording, its result included, so that the joined results
    // and the summary cover the same recordings.
    if (check.state == ResultState::complete && to.summary && !std::filesystem::is_regular_file(rows_file)) {
      outcome.left_out.push_back("no summary rows " + rows_file + " beside " + file +
                                 " (was its share measured without --summary?)");
    } else if (check.state == ResultState::complete) {
      joined.push_back(file);
      rows.push_back(rows_file);
      measured.push_back(std::move(*check.measured));
    } else if (check.state == ResultState::missing) {
      outcome.left_out.push_back("no result file " + file);
    } else {
      outcome.left_out.push_back(file + " " + check.why);
    }
  }
  // `written` is still false here, which tells the caller that the list of what was left out
  // stopped the merge.
  if (!outcome.left_out.empty() && !plan.keep_going) return outcome;
  try {
    const auto write = [&](const std::string& output, const std::vector<std::string>& files, bool csv) {
      ResultSink out(output);  // a file is placed only whole
      join(files, csv, out);
      // Standard output has no place for a settings file beside it, so it is just closed.
      if (out.is_file()) {
        place_with_settings(*out.file(), csv, measured, calibration, nullptr, say);
      } else {
        out.close();
      }
    };
    // Both checked before either is written.
    if (to.results && plan.csv) check_headers(joined);
    if (to.summary) check_summary_headers(rows, to.summary_header);
    if (to.results) write(to.output, joined, plan.csv);
    if (to.summary) write(*to.summary, rows, true);
  } catch (const std::system_error& e) {
    // Gives callers one type for failures of reading and writing; a MergeError thrown above is no
    // system_error and passes through as it is.
    throw MergeError(e.what());
  }
  outcome.written = true;
  return outcome;
}

}  // namespace zuk::zuk_run
