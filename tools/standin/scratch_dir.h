// A fresh private folder for the files of zuk's runs (zuk's working folder,
// result and calibration files), removed with everything in it when the
// ScratchDir goes. It lies in $TMPDIR, or /tmp when that is not set, and
// its name begins with the given prefix:
//
//   const standin::ScratchDir dir("zuk_test");  // /tmp/zuk_test.a1B2c3
//   script.working_dir = dir.dir();
//   read(dir / "result.txt");
//
// The tests, the fuzz targets and zuk-run all make their folders here.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zuk::standin {

class ScratchDir {
 public:
  // Makes the folder (mode 0700); throws std::system_error naming the
  // place when it cannot.
  explicit ScratchDir(std::string_view prefix = "zuk");
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  // Removes the folder and its contents; folders inside it that were made
  // unwritable are made writable first. Never throws.
  ~ScratchDir();

  const std::filesystem::path& path() const { return path_; }
  std::string dir() const { return path_.string(); }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The folder temporary files go into: $TMPDIR, or /tmp when that is unset
// or empty.
std::string temp_base();

// Removes the folder `path` and its contents, as a ScratchDir that goes
// does (folders inside it made unwritable are made writable first). Never
// throws.
void remove_folder(const std::filesystem::path& path);

}  // namespace zuk::standin
