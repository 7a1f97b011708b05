/*
 * Makes a folder tree for temporary files and clears it on two ways out: the destructor removes
 * the whole tree, and a signal handler goes through a list of known paths. That list is built
 * beforehand because a handler must not allocate memory. The handler finds it through one global
 * pointer, so only one ScratchDir may exist at a time.
 */
#include "tools/zuk_run/scratch_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace zuk::run {
namespace {

// Read by the signal handler; set before the handlers are installed and
// not changed while they are.
const std::vector<std::string>* volatile doomed_paths = nullptr;

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_on_signal(int sig) {
  // Only unlink, rmdir, signal and raise here: all async-signal-safe.
  if (const std::vector<std::string>* paths = doomed_paths) {
    for (const std::string& p : *paths) {
      // unlink fails on a folder, and rmdir then takes it. Errors are passed over, since a listed
      // file may never have been made.
      if (::unlink(p.c_str()) != 0) ::rmdir(p.c_str());
    }
  }
  // With the default action back, raising the signal again ends the process by that signal, which
  // its parent can then see.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

std::string temp_base() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

}  // namespace

ScratchDir::ScratchDir(std::size_t count) {
  std::string pattern = std::filesystem::absolute(temp_base()) / "zuk-run.XXXXXX";
  // mkdtemp writes the real name over the X's, so `pattern` is the folder's path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(),
                            "cannot make a scratch folder in " + temp_base());
  }
  root_ = pattern;
  for (std::size_t i = 0; i < count; ++i) {
    folders_.push_back(root_ + "/" + std::to_string(i));
    for (const char* name : {RESULT_NAME, CAL_LINK_NAME, CAL_OUT_NAME}) {
      doomed_.push_back(folders_.back() + "/" + name);
    }
    doomed_.push_back(folders_.back());
  }
  // The root comes last because rmdir removes only empty folders.
  doomed_.push_back(root_);
  for (const std::string& f : folders_) {
    if (::mkdir(f.c_str(), 0700) != 0) {
      // Saved first, since remove_all may change errno.
      const int error = errno;
      std::error_code ignored;
      std::filesystem::remove_all(root_, ignored);
      throw std::system_error(error, std::generic_category(), "cannot make " + f);
    }
  }
  doomed_paths = &doomed_;
  for (const int sig : CLEANUP_SIGNALS) std::signal(sig, remove_on_signal);
}

ScratchDir::~ScratchDir() {
  // The handlers go before the list does, so that none can run on a vector being destroyed.
  for (const int sig : CLEANUP_SIGNALS) std::signal(sig, SIG_DFL);
  doomed_paths = nullptr;
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

}  // namespace zuk::run
