/*
 * Streams result lines into CSV records through two buffers: pending carries a line cut off by the
 * end of a read, and csv gathers records until there are enough to write. Each line is parsed,
 * then extended by its measures and its marks, both looked up by frame index. A line that cannot
 * be parsed ends the work at once, without writing what csv still holds, so the output is complete
 * only when 0 is returned.
 */
#include "tools/zuk_run/jobs/result_csv_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <optional>
#include <system_error>
#include <vector>

#include "tools/zuk_run/files/atomic_output.h"
#include "core/number_text.h"
#include "measure/formats/result_csv.h"

namespace zuk::zuk_run {

std::size_t result_file_to_csv(const std::string& lines_path, const std::string& csv_path,
                               const CalMarks* marks, const FrameMeasureValues* measures) {
  auto fail = [](const std::string& what) { throw std::system_error(errno, std::generic_category(), what); };
  struct Fd {
    int fd;
    ~Fd() {
      if (fd >= 0) ::close(fd);
    }
  };
  const Fd in{::open(lines_path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) fail("cannot open " + lines_path);
  Fd out{::open(csv_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
  if (out.fd < 0) fail("cannot create " + csv_path);

  constexpr std::size_t FLUSH_AT = 65536;
  std::string pending;  // bytes of a line not yet ended
  std::string csv;      // records not yet written
  std::size_t number = 0;
  std::vector<std::int64_t>::const_iterator next_flag;
  if (marks != nullptr) next_flag = marks->marked.begin();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot read " + lines_path);
    if (n == 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::string_view rest(pending);
    // A CR at the end of one read stays in pending until its LF comes with the next, so the pair
    // is found whole.
    for (std::size_t end = rest.find("\r\n"); end != std::string_view::npos; end = rest.find("\r\n")) {
      ++number;
      const std::optional<ResultRow> row = parse_result_line(rest.substr(0, end));
      if (!row) return number;
      append_csv_record(csv, *row);
      // Records are numbered from 1 here, frames from 0.
      const auto frame = static_cast<std::int64_t>(number) - 1;
      if (measures != nullptr) {
        const std::size_t columns = measures->columns.size();
        // Values lie frame by frame: with 3 columns, frame 2 starts at value 6. A missing value
        // leaves its cell empty, so the record keeps its width.
        const std::size_t at = static_cast<std::size_t>(frame) * columns;
        for (std::size_t c = 0; c < columns; ++c) {
          csv += ',';
          if (at + c < measures->values.size()) {
            csv += measure::measure_cell(measures->values[at + c], measures->columns[c].decimals);
          }
        }
      }
      if (marks != nullptr) {
        csv += ',';
        // One pass over marked is enough because its indices increase as the frames do; a
        // duplicate or a smaller index would hold next_flag there and lose the later flags.
        if (next_flag != marks->marked.end() && *next_flag == frame) {
          csv += CAL_NEGATIVE_FLAG;
          ++next_flag;
        }
        csv += ',';
        const auto at = static_cast<std::size_t>(frame);
        if (at < marks->shares.size() && !std::isnan(marks->shares[at])) csv += negative_share_text(marks->shares[at]);
      }
      csv += "\r\n";
      rest.remove_prefix(end + 2);
    }
    // The line without an end is not counted yet, hence the + 1. Stopping here keeps pending from
    // growing without limit when no CR LF comes.
    if (rest.size() > RESULT_LINE_MAX) return number + 1;
    pending.erase(0, pending.size() - rest.size());
    if (csv.size() >= FLUSH_AT) {
      write_all(out.fd, csv, csv_path);
      csv.clear();
    }
  }
  if (!pending.empty()) return number + 1;  // a last line without its end
  write_all(out.fd, csv, csv_path);
  const int fd = out.fd;
  // Closed by hand, since a write error may show only at close; -1 keeps the destructor from
  // closing the descriptor again.
  out.fd = -1;
  if (::close(fd) != 0) fail("cannot write " + csv_path);
  return 0;
}

}  // namespace zuk::zuk_run
