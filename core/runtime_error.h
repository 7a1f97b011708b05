// Runtime errors: a numeric code and the place where the failure arose.
//
// Every failing file or arithmetic operation throws a RuntimeError. main()
// catches it, the exit report sends its code and place to the host, and the
// process still ends with exit status 0.
//
// The place is SSSS:OOOO in the report: the segment is the subsystem number
// (1 host link and start-up, 2 framing and level, 3 spectrum, 4 runs and
// files) and the offset is a site number within that subsystem. Both are
// fixed here, so a report means the same thing in every build.
#pragma once

#include <cstdint>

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

struct ErrorPlace {
  std::uint16_t segment;
  std::uint16_t offset;
};

// Every site that can raise a runtime error. Never renumber: hosts and
// users may have recorded these places.
namespace site {
// 1: host link and start-up
inline constexpr ErrorPlace REPLY_NUMBER{1, 1};       // a reply too large for a double
inline constexpr ErrorPlace SWITCH_NUMBER{1, 2};      // a switch value too large for a double
inline constexpr ErrorPlace AMP_FACTOR{1, 3};         // sqrt(2) * scale too large for a double
inline constexpr ErrorPlace NYQUIST_DIVIDE{1, 4};     // 0.5 / sample_ms with sample_ms = 0
inline constexpr ErrorPlace NYQUIST_OVERFLOW{1, 5};   // 0.5 / sample_ms too large for a double
// 2: framing, pre-emphasis and level
inline constexpr ErrorPlace STEP_NOT_POSITIVE{2, 1};  // frames would not move forward
inline constexpr ErrorPlace STEP_TOO_LARGE{2, 2};     // a step in samples beyond the integers
inline constexpr ErrorPlace GRID_STALLED{2, 3};       // adding step_ms no longer moves the time
inline constexpr ErrorPlace GRID_OVERFLOW{2, 4};      // a frame time beyond the doubles
inline constexpr ErrorPlace PREEMPHASIS{2, 5};        // a scaled sample beyond the singles
inline constexpr ErrorPlace LEVEL_FACTOR{2, 6};       // the amplitude factor beyond the singles
inline constexpr ErrorPlace STEP_TOO_SMALL{2, 7};     // a step of less than 1/1024 of a sample
// 3: spectrum
inline constexpr ErrorPlace POWER_SPECTRUM{3, 1};     // a bin power beyond the singles
inline constexpr ErrorPlace MOMENTS{3, 2};            // a moment beyond the singles
inline constexpr ErrorPlace FINISH_MOMENTS{3, 3};     // sd, skewness or kurtosis beyond the singles
inline constexpr ErrorPlace BIN_TABLES{3, 4};         // a table value beyond the singles
// 4: runs and files
inline constexpr ErrorPlace CAL_READ{4, 1};           // reading the calibration file
inline constexpr ErrorPlace CAL_VALUE{4, 2};          // a calibration value that is not a number
inline constexpr ErrorPlace CAL_VALUE_RANGE{4, 3};    // a calibration value beyond the singles
inline constexpr ErrorPlace CAL_CLOSE{4, 4};          // closing the calibration file after reading
inline constexpr ErrorPlace RESULT_CREATE{4, 5};      // creating the result file
inline constexpr ErrorPlace RESULT_WRITE{4, 6};       // writing the result file
inline constexpr ErrorPlace RESULT_CLOSE{4, 7};       // closing the result file
inline constexpr ErrorPlace CAL_SUM{4, 8};            // a summed bin power beyond the singles
inline constexpr ErrorPlace CAL_CREATE{4, 9};         // creating the calibration file
inline constexpr ErrorPlace CAL_WRITE{4, 10};         // writing the calibration file
inline constexpr ErrorPlace CAL_WRITE_CLOSE{4, 11};   // closing the calibration file after writing
}  // namespace site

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
