#include "tools/zuk_run/jobs/recording_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "tools/zuk_run/files/break_guard.h"

namespace zuk::zuk_run {
namespace {

namespace fs = std::filesystem;

constexpr const char* SCRATCH_PREFIX = "zuk-run.";

// The start time of process `pid` (field 22 of /proc/PID/stat, in clock
// ticks since boot): with the pid it names one process, since a pid is
// given again only to a process started later. None when there is no such
// process.
std::optional<std::string> start_time(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  const std::size_t name_end = text.rfind(')');  // the command's name may hold blanks
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(name_end + 1));
  std::string field;
  for (int k = 3; k <= 22; ++k) {
    if (!(fields >> field)) return std::nullopt;
  }
  return field;
}

// The first 8 hex digits of this boot's id: pids and start times count
// again from a boot, and a shared temporary folder may be another
// machine's too.
std::optional<std::string> boot_tag() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  if (!std::getline(in, id) || id.size() < 8) return std::nullopt;
  return id.substr(0, 8);
}

// "PID-START-BOOT", the owner of a scratch folder; none without /proc.
std::optional<std::string> own_tag() {
  const std::string pid = std::to_string(::getpid());
  const std::optional<std::string> start = start_time(pid);
  const std::optional<std::string> boot = boot_tag();
  if (!start || !boot) return std::nullopt;
  return pid + "-" + *start + "-" + *boot;
}

// Removes the scratch folders of runs that ended without removing them
// (SIGKILL, a crash): folders of this user, made on this boot, whose
// process is gone. A folder whose owner cannot be told is left alone.
void remove_dead_runs_scratch(const std::string& boot) {
  std::error_code error;
  for (fs::directory_iterator it(standin::temp_base(), error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(SCRATCH_PREFIX)) continue;
    // zuk-run.PID-START-BOOT.XXXXXX
    std::istringstream tag(name.substr(std::char_traits<char>::length(SCRATCH_PREFIX)));
    std::string pid, start, rest;
    if (!std::getline(tag, pid, '-') || !std::getline(tag, start, '-') || !std::getline(tag, rest)) continue;
    if (rest.size() != boot.size() + 7 || !rest.starts_with(boot + ".")) continue;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (start_time(pid) == start) continue;  // its run is still under way
    standin::remove_folder(it->path());
  }
}

std::string scratch_prefix() {
  const std::optional<std::string> tag = own_tag();
  if (!tag) return "zuk-run";
  remove_dead_runs_scratch(tag->substr(tag->rfind('-') + 1));
  return SCRATCH_PREFIX + *tag;
}

}  // namespace

RecordingFolders::RecordingFolders(std::size_t count) : root_(scratch_prefix()) {
  remove_on_break(root_.dir());
  for (std::size_t i = 0; i < count; ++i) {
    folders_.push_back(root_.dir() + "/" + std::to_string(i));
    if (::mkdir(folders_.back().c_str(), 0700) != 0) {
      const int error = errno;
      keep_on_break(root_.dir());  // the ScratchDir removes it on the way out
      throw std::system_error(error, std::generic_category(), "cannot make " + folders_.back());
    }
  }
}

RecordingFolders::~RecordingFolders() {
  // Removed here, under the break's lock, so that a break never finds the
  // folder half gone nor leaves it behind.
  const auto hold = hold_breaks();
  std::error_code ignored;
  std::filesystem::remove_all(root_.path(), ignored);
  keep_on_break(root_.dir());
}

void RecordingFolders::remove(std::size_t i) const {
  std::error_code ignored;
  std::filesystem::remove_all(folders_[i], ignored);
}

}  // namespace zuk::zuk_run
