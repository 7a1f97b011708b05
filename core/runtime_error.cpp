/*
 * Failures end in one throw here, which carries a 16-bit code and a place. A file failure first
 * has its errno translated to a code, while other callers pass the code directly. The lookup of
 * words for a code is separate and plays no part in throwing.
 */
#include "core/runtime_error.h"

#include <cerrno>

namespace zuk {

void raise_runtime_error(int code, ErrorPlace place) {
  // Braces reject an implicit narrowing from int, hence the cast; codes must fit 16 bits.
  throw RuntimeError{static_cast<std::int16_t>(code), place};
}

int dos_error_from_errno(int err, bool writing) {
  switch (err) {
    case ENOENT: return ERR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return ERR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EEXIST: return ERR_ACCESS_DENIED;
    case EBADF: return ERR_INVALID_HANDLE;
    case ENOMEM: return ERR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERR_DISK_WRITE;
    case EROFS: return ERR_WRITE_PROTECTED;
    // Only here does writing matter: EIO gives 29 when writing and 30 when reading, but ENOSPC
    // gives 101 either way.
    default: return writing ? ERR_WRITE_FAULT : ERR_READ_FAULT;
  }
}

// Takes the errno as an argument, so a caller can save it before cleanup calls overwrite it.
void raise_file_error(int err, bool writing, ErrorPlace place) {
  raise_runtime_error(dos_error_from_errno(err, writing), place);
}

// Returns string literals, never null, so callers must not free the result.
const char* error_code_text(int code) {
  switch (code) {
    case ERR_FILE_NOT_FOUND: return "file not found";
    case ERR_PATH_NOT_FOUND: return "path not found";
    case ERR_TOO_MANY_OPEN_FILES: return "too many open files";
    case ERR_ACCESS_DENIED: return "access denied";
    case ERR_INVALID_HANDLE: return "invalid file handle";
    case ERR_NOT_ENOUGH_MEMORY: return "not enough memory";
    case ERR_WRITE_FAULT: return "write fault";
    case ERR_READ_FAULT: return "read fault";
    case ERR_DISK_WRITE: return "disk write error (disk full)";
    case ERR_INVALID_NUMERIC: return "invalid numeric format";
    case ERR_WRITE_PROTECTED: return "disk is write-protected";
    case ERR_DIVISION_BY_ZERO: return "division by zero";
    case ERR_FLOAT_OVERFLOW: return "floating point overflow";
    case ERR_FLOAT_INVALID: return "invalid floating point operation";
    default: return "unknown error";
  }
}

}  // namespace zuk
