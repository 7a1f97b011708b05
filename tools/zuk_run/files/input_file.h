// The files zuk-run reads whole that others made: a manifest, a calibration
// file (for its digest), a settings file, a calibration's context file.
// Each is taken only when it is a regular file, opened without waiting (a
// FIFO would hold the open until a writer came, and then give its bytes to
// one read only), and read in blocks up to a bound that fits its kind, so
// that /dev/zero or a file named by mistake is refused in words instead of
// filling the memory.
//
//   read_input_file("corpus.csv", MANIFEST)  // the bytes, at most 64 MiB
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "measure/formats/input_file.h"

namespace zuk::zuk_run {

struct InputKind {
  const char* what;        // "the manifest"
  std::size_t bound;       // the most bytes taken
  const char* bound_text;  // "64 MiB"
  const char* typical;     // what a real one holds, to show how far off the file is
  const char* not_a_file;  // why a pipe will not do, "" when nothing more needs saying
};

inline constexpr InputKind MANIFEST{"the manifest", std::size_t{64} << 20, "64 MiB",
                                    "a million recordings take some 60 MB",
                                    "every share's run reads the same list, so save it to a file first"};
inline constexpr InputKind CALIBRATION{"the calibration file", std::size_t{1} << 20, "1 MiB",
                                       "one of 4096 points is some 30 kB",
                                       "it is read more than once (for its digest, then by every "
                                       "recording's run), so save it to a file first"};
inline constexpr InputKind SETTINGS{"the settings file", std::size_t{1} << 20, "1 MiB",
                                    "one recording's is some 2 kB", ""};
inline constexpr InputKind CONTEXT{"the context file", std::size_t{64} << 10, "64 KiB",
                                   "one is some 300 bytes", ""};

// A file that is there but will not be read, not a regular file or larger
// than its kind's bound, is an InputFileError (measure/formats/input_file.h).

// The whole of `path`. Throws std::system_error ("cannot open PATH: ...")
// when it cannot be opened or read, InputFileError as above.
std::string read_input_file(const std::string& path, const InputKind& kind);

// What a file that is not a regular file is, for a sentence: "a pipe (a
// FIFO)", "a folder", "a device", "a socket".
std::string file_kind_text(mode_t mode);

}  // namespace zuk::zuk_run
