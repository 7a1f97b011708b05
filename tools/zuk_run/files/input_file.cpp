/*
 * Turns the outcome of a bounded read into either the file's whole contents or an exception whose
 * sentence names the path.
 */
#include "tools/zuk_run/files/input_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

namespace zuk::zuk_run {

std::string file_kind_text(mode_t mode) {
  if (S_ISFIFO(mode)) return "a pipe (a FIFO)";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string read_input_file(const std::string& path, const InputKind& kind) {
  BoundedRead r = read_bounded(path, kind.bound);
  if (r.error != 0) {
    // The errno value stays in the exception's code, so that a caller can tell a missing file from
    // other failures, as read_calibration_context does.
    throw std::system_error(r.error, std::generic_category(), (r.failed_open ? "cannot open " : "cannot read ") + path);
  }
  if (r.not_regular) {
    std::string text = std::string(kind.what) + " " + path + " is " + file_kind_text(r.mode) + ", not a file";
    if (*kind.not_a_file != '\0') text += ": " + std::string(kind.not_a_file);
    throw InputFileError(text);
  }
  if (r.too_large) {
    throw InputFileError(std::string(kind.what) + " " + path + " holds more than " + kind.bound_text +
                         ", the most zuk-run reads of it (" + kind.typical + "): is it the right file?");
  }
  // The bytes are a member of r, which a plain return would copy.
  return std::move(r.bytes);
}

}  // namespace zuk::zuk_run
