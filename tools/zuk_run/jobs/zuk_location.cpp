/*
 * Turns an optional path into the absolute path of an executable. A path that is given is final:
 * it is checked and then returned or refused, with no fall back to the search. Otherwise fixed
 * candidates are tried in order and PATH comes last, so a zuk installed beside the running program
 * wins over one in PATH.
 */
#include "tools/zuk_run/jobs/zuk_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

// Set by the build from the install layout: where zuk lands relative to the
// folder of zuk-run, and the full folders of the configured prefix.
#if !defined(ZUK_LIBEXEC_FROM_BIN) || !defined(ZUK_INSTALL_LIBEXEC_DIR) || \
    !defined(ZUK_INSTALL_BIN_DIR)
#error "the build defines where zuk is installed"
#endif

namespace zuk::zuk_run {
namespace {

namespace fs = std::filesystem;

bool is_executable_file(const fs::path& path) {
  // stat follows links, so a link to a program counts. The regular file test keeps out folders,
  // whose execute bit only means they may be entered.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<fs::path> path_folders() {
  std::vector<fs::path> folders;
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    // An empty entry means the working folder: never a place to find zuk.
    if (!entry.empty()) folders.emplace_back(entry);
    // "/a::/b" yields "/a", an empty entry and "/b"; without a further colon the rest becomes
    // empty and the loop ends.
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return folders;
}

}  // namespace

std::string locate_zuk(const std::string& given) {
  if (!given.empty()) {
    const fs::path path = fs::absolute(given);
    if (!is_executable_file(path)) throw std::runtime_error("no zuk program at " + path.string());
    return path.string();
  }
  std::vector<fs::path> candidates;
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    const fs::path folder = self.parent_path();
    candidates.push_back(folder / "zuk");
    candidates.push_back((folder / ZUK_LIBEXEC_FROM_BIN / "zuk").lexically_normal());
    candidates.push_back((folder / ".." / "bin" / "zuk").lexically_normal());
  }
  candidates.push_back(fs::path(ZUK_INSTALL_LIBEXEC_DIR) / "zuk");
  candidates.push_back(fs::path(ZUK_INSTALL_BIN_DIR) / "zuk");
  std::string looked;
  for (const fs::path& c : candidates) {
    if (is_executable_file(c)) return c.string();
    looked += c.string() + ", ";
  }
  for (const fs::path& folder : path_folders()) {
    // A relative PATH entry is fixed against the present working folder, so the result still holds
    // for a process started in another one.
    const fs::path c = fs::absolute(folder) / "zuk";
    if (is_executable_file(c)) return c.string();
  }
  throw std::runtime_error("cannot find the zuk program (looked at " + looked +
                           "and in every folder of PATH); give --zuk PATH");
}

}  // namespace zuk::zuk_run
