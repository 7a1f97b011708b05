// An output file that is never seen half-written: the bytes go to a
// temporary file in the same folder, which takes the file's name only when
// it is complete (written, flushed to disk and closed). A run that fails
// (a full disk, a recording that cannot be read) or is interrupted leaves
// no empty or partial file under the name; a file that was there keeps its
// content until it is replaced whole.
//
// - A path that exists and is no regular file (/dev/null, a FIFO, a
//   terminal) is written directly: there is nothing to replace.
// - A symbolic link is followed: the file it names is replaced, the link
//   stays. A replaced file keeps its permissions; a new one gets 0666 less
//   the umask, as any file created.
// - The temporary file, ".NAME.zuk-run-PID-N" beside NAME, is removed when
//   the object goes without commit(), and by a break (break_guard.h).
//
//   AtomicOutput out("results/take1.csv");  // fails here when the folder cannot take it
//   out.write(header);
//   out.write_file(scratch_result);
//   out.commit();                            // now results/take1.csv exists, whole
//
// Every failure is a std::system_error whose what() names the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zuk::zuk_run {

class AtomicOutput {
 public:
  explicit AtomicOutput(const std::string& path);
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;
  ~AtomicOutput();

  void write(std::string_view bytes);
  // Appends the bytes of the file `path` from byte `from` on, copied by
  // the kernel where it can.
  void write_file(const std::string& path, std::uint64_t from = 0);
  // Flushes and closes the file, not yet placed: what is left for commit()
  // is the rename, so that two files can be placed one right after the
  // other (a result and its settings file).
  void complete();
  // Completes the file if need be and renames it into place. Call with
  // hold_breaks() held to record the placing under the same lock. After a
  // failure the temporary file is gone and the name untouched.
  void commit();

  const std::string& name() const { return name_; }
  // False when the path is no regular file and is written directly.
  bool replaces() const { return !direct_; }
  // The SHA-256 digest of the bytes written so far, as they are on disk
  // (before commit(); only when replaces()).
  std::string digest() const;

 private:
  void discard();

  std::string name_;      // as given, for messages
  std::string target_;    // the file to replace (a link followed)
  std::string temporary_; // empty when writing directly, or once placed
  bool direct_ = false;
  int fd_ = -1;
};

// Writes all of `bytes` to `fd`, going on after short writes; a failure is a
// std::system_error "cannot write NAME".
void write_all(int fd, std::string_view bytes, const std::string& name);

// Appends the bytes of the file `path` from byte `from` on to `fd`
// (sendfile where it can).
void copy_file_to(int fd, const std::string& path, const std::string& name, std::uint64_t from = 0);

}  // namespace zuk::zuk_run
