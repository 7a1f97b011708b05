// Runs that share an --out-dir (the shares of a corpus on one file system,
// or one command started twice) place their results side by side. A result
// and its settings file are one unit, so each pair is placed under an
// exclusive flock on FOLDER/.zuk-run.lock, and another run never places its
// pair between the two renames; --resume and --merge read a pair under a
// shared one. The lock is held only for those moments, so runs of
// different shares still measure at the same time; one that finds the lock
// held waits for it, saying so.
//
//   FolderLock lock("results");              // makes results/.zuk-run.lock
//   { const auto held = lock.hold(say); result.commit(); settings.commit(); }
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zuk::zuk_run {

inline constexpr const char* FOLDER_LOCK_NAME = ".zuk-run.lock";

class FolderLock {
 public:
  // Opens FOLDER/.zuk-run.lock, making it when `make`; throws
  // std::system_error when it cannot.
  FolderLock(const std::string& folder, bool make);
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // The lock of a folder whose pairs are only read: none when the folder
  // has no lock file (no run has placed a result there since it was made)
  // or it cannot be opened.
  static std::optional<FolderLock> for_reading(const std::string& folder);
  FolderLock(FolderLock&& other) noexcept;

  class Held {
   public:
    explicit Held(int fd) : fd_(fd) {}
    Held(Held&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held();

   private:
    int fd_;
  };

  // Holds the lock, exclusive (for placing a pair) or shared (for reading
  // one), until the Held goes. When another run holds it, `say` is told
  // before the wait, the first time only.
  Held hold(const std::function<void(const std::string&)>& say);
  Held hold_shared();

 private:
  std::string path_;
  int fd_ = -1;
  bool told_ = false;
};

}  // namespace zuk::zuk_run
