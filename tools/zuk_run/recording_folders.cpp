#include "tools/zuk_run/recording_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

namespace zuk::zuk_run {
namespace {

// Read by the signal handler; set before the handlers are installed and
// not changed while they are.
const std::vector<std::string>* volatile doomed_paths = nullptr;

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_on_signal(int sig) {
  // Only unlink, rmdir, signal and raise here: all async-signal-safe.
  if (const std::vector<std::string>* paths = doomed_paths) {
    for (const std::string& p : *paths) {
      if (::unlink(p.c_str()) != 0) ::rmdir(p.c_str());
    }
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

RecordingFolders::RecordingFolders(std::size_t count) {
  const std::string root = root_.dir();
  for (std::size_t i = 0; i < count; ++i) {
    folders_.push_back(root + "/" + std::to_string(i));
    for (const char* name : {RESULT_NAME, CAL_LINK_NAME, CAL_OUT_NAME}) {
      doomed_.push_back(folders_.back() + "/" + name);
    }
    doomed_.push_back(folders_.back());
  }
  doomed_.push_back(root);
  for (const std::string& f : folders_) {
    if (::mkdir(f.c_str(), 0700) != 0) throw std::system_error(errno, std::generic_category(), "cannot make " + f);
  }
  doomed_paths = &doomed_;
  for (const int sig : CLEANUP_SIGNALS) std::signal(sig, remove_on_signal);
}

RecordingFolders::~RecordingFolders() {
  for (const int sig : CLEANUP_SIGNALS) std::signal(sig, SIG_DFL);
  doomed_paths = nullptr;
}

}  // namespace zuk::zuk_run
