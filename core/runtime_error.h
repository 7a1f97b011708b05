// Runtime errors: a numeric code and the place where the failure arose.
//
// Every failing file or arithmetic operation throws a RuntimeError. main()
// catches it, the exit report sends its code and place to the host, and the
// process still ends with exit status 0.
//
// The places, and their words, are the table of core/error_sites.h.
#pragma once

#include <cstdint>

#include "core/error_sites.h"

namespace zuk {

// Codes the exit report can carry (besides the MS-DOS error numbers that
// dos_error_from_errno gives for failed file operations).
enum ErrorCode : std::int16_t {
  ERR_FILE_NOT_FOUND = 2,
  ERR_PATH_NOT_FOUND = 3,
  ERR_TOO_MANY_OPEN_FILES = 4,
  ERR_ACCESS_DENIED = 5,
  ERR_INVALID_HANDLE = 6,
  ERR_NOT_ENOUGH_MEMORY = 8,
  ERR_WRITE_FAULT = 29,
  ERR_READ_FAULT = 30,
  ERR_DISK_WRITE = 101,        // a write stored fewer bytes than asked (disk full)
  ERR_INVALID_NUMERIC = 106,   // a real read from a text file is not a number
  ERR_WRITE_PROTECTED = 150,   // critical error: write-protected medium
  ERR_DIVISION_BY_ZERO = 200,
  ERR_FLOAT_OVERFLOW = 205,
  ERR_FLOAT_INVALID = 207,
};

// Words for a code, for tools that explain a report to a person.
const char* error_code_text(int code);

struct RuntimeError {
  std::int16_t code;
  ErrorPlace place;
};

[[noreturn]] void raise_runtime_error(int code, ErrorPlace place);

// The MS-DOS error number of the same meaning as errno after a failed file
// operation. `writing` picks the fault code for errors DOS has no number for.
int dos_error_from_errno(int err, bool writing);

// Throws the runtime error for the errno of a failed file operation.
[[noreturn]] void raise_file_error(int err, bool writing, ErrorPlace place);

}  // namespace zuk
