/*
 * Decides which recordings a run measures. plan_work starts from the command line's recordings
 * followed by the manifest's, then drops entries in turn: those whose result file is taken, those
 * outside the shard, those that are not readable as files, and those already complete. Refused
 * entries gather as problems, which are thrown together as one CorpusError or, with keep_going,
 * moved to set_aside. An empty origin marks an entry from the command line, which the checks for
 * problems pass over.
 */
#include "tools/zuk_run/corpus/corpus.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "tools/zuk_run/corpus/resume.h"
#include "tools/zuk_run/files/input_file.h"
#include "tools/zuk_run/jobs/settings_json.h"
#include "tools/zuk_run/corpus/shard.h"
#include "tools/zuk_run/jobs/zuk_job.h"
#include "tools/zuk_run/output/output_plan.h"

namespace zuk::zuk_run {
namespace {

namespace fs = std::filesystem;

// A size that cannot be read becomes nullopt and not an exception, so a missing file still holds
// its place in the list given to shard_members.
std::optional<std::uintmax_t> file_size(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) return std::nullopt;
  return size;
}

// Returns the reason for refusal, or nothing for a regular file. stat follows symbolic links, so a
// link to a regular file passes.
std::optional<std::string> why_not_a_recording(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return "cannot open the recording " + path + ": " +
           std::error_code(errno, std::generic_category()).message();
  }
  if (!S_ISREG(st.st_mode)) {
    return path + " is " + file_kind_text(st.st_mode) +
           ", not a file: a recording is read more than once, so save it to a file first";
  }
  return std::nullopt;
}

// Drops the entries that `keep` refuses, noting each as a problem.
template <typename Keep>
void sift(std::vector<CorpusEntry>& entries, std::vector<BadLine>& problems, Keep keep) {
  // keep returns why an entry must go, and nothing when it may stay; the entries that stay keep
  // their order.
  std::vector<CorpusEntry> kept;
  for (CorpusEntry& e : entries) {
    if (const std::optional<std::string> why = keep(e)) {
      problems.push_back({e.line, e.origin + ": " + *why});
    } else {
      kept.push_back(std::move(e));
    }
  }
  entries = std::move(kept);
}

std::vector<CorpusEntry> all_entries(const CorpusPlan& o, std::vector<BadLine>& problems,
                                     std::vector<std::string>& notes) {
  std::vector<CorpusEntry> entries;
  for (const std::string& r : o.recordings) entries.push_back({r, std::nullopt, "", "", 0});
  if (!o.manifest) return entries;
  Manifest m = read_manifest(*o.manifest);
  problems.insert(problems.end(), m.bad_lines.begin(), m.bad_lines.end());
  for (CorpusEntry& e : m.entries) {
    // Testing notes.empty() limits this to one note, however many rows fill the column.
    if (!e.textgrid.empty() && notes.empty() && o.textgrid != "auto") {
      notes.push_back(*o.manifest + ": the textgrid column is used with --textgrid auto; without it "
                                    "each recording is measured whole");
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

}  // namespace

WorkList plan_work(const CorpusPlan& o, const AnalysisPlan& analysis) {
  WorkList work;
  std::vector<BadLine> problems;
  std::vector<CorpusEntry> entries = all_entries(o, problems, work.notes);
  // Dereferencing o.manifest relies on the caller having given recordings or a manifest, as
  // check_combinations demands.
  if (entries.empty() && problems.empty()) throw CorpusError(*o.manifest + ": lists no recordings");

  // Over the whole list, so that every shard sets aside the same entries.
  if (o.out_dir) {
    std::map<std::string, std::string> taken;  // result file -> the entry that writes it
    std::vector<CorpusEntry> kept;
    for (CorpusEntry& e : entries) {
      const std::string file = result_path(o.out_dir, o.csv, e.recording);
      const std::string who = e.origin.empty() ? e.recording : e.origin + " (" + e.recording + ")";
      // emplace leaves an existing owner in place, so the first entry keeps the file and each
      // later one is reported against it.
      const auto [first, fresh] = taken.emplace(file, who);
      // Two recordings on the command line are refused later, as before.
      if (!fresh && !e.origin.empty()) {
        problems.push_back({e.line, e.origin + ": " + e.recording + " would write " + file + ", as " +
                                        first->second + " does"});
        continue;
      }
      kept.push_back(std::move(e));
    }
    entries = std::move(kept);
  }

  if (o.shard) {
    std::vector<std::optional<std::uintmax_t>> sizes;
    // One size per entry, in the same order, because the indexes from shard_members are used on
    // entries below.
    for (const CorpusEntry& e : entries) sizes.push_back(file_size(e.recording));
    std::vector<CorpusEntry> share;
    for (const std::size_t k : shard_members(sizes, *o.shard)) share.push_back(std::move(entries[k]));
    entries = std::move(share);
  }

  // Comes after sharding, so a run examines only its own share. A merge skips it and keeps entries
  // whose recording is gone.
  if (!o.merge) {
    // Recordings named on the command line fail in their job, as they always have.
    sift(entries, problems, [](const CorpusEntry& e) -> std::optional<std::string> {
      if (e.origin.empty()) return std::nullopt;
      return why_not_a_recording(e.recording);
    });
  }

  // In the order of the manifest, whatever check found them.
  std::stable_sort(problems.begin(), problems.end(),
                   [](const BadLine& a, const BadLine& b) { return a.line < b.line; });
  if (!problems.empty() && !o.keep_going) {
    std::string text;
    for (const BadLine& p : problems) text += (text.empty() ? "" : "\n") + p.text;
    throw CorpusError(text);
  }
  for (BadLine& p : problems) work.set_aside.push_back(std::move(p.text));

  if (o.resume) {
    const std::optional<CalibrationUse> calibration =
        analysis.cal ? std::optional(calibration_use(*analysis.cal)) : std::nullopt;
    // Declared outside the loop so that a lock, if one was obtained, is held across all the
    // checks; without one they get a null pointer.
    std::optional<FolderLock> lock = FolderLock::for_reading(*o.out_dir);
    std::vector<CorpusEntry> to_do;
    for (CorpusEntry& e : entries) {
      const std::string file = result_path(o.out_dir, o.csv, e.recording);
      switch (check_result(analysis, job_of(o, e), file, calibration, lock ? &*lock : nullptr).state) {
        case ResultState::complete:
          ++work.already_complete;
          continue;
        case ResultState::stale:
          // The count goes on past the names: 25 stale results give a count of 25 and 20 file
          // names.
          if (++work.measured_again <= 20) {
            work.measured_again_files.push_back(result_path(o.out_dir, o.csv, e.recording));
          }
          break;
        case ResultState::missing:
          break;
      }
      // Stale and missing results both arrive here, since their break leaves only the switch;
      // continue has already passed over the complete ones.
      to_do.push_back(std::move(e));
    }
    entries = std::move(to_do);
  }
  work.entries = std::move(entries);
  return work;
}

}  // namespace zuk::zuk_run
