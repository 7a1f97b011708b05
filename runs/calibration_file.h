// The calibration file: 513 text lines, line k the average power of bin k
// with 18 decimals, each line ending in CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "spectrum/power.h"

namespace zuk {

inline constexpr std::size_t CAL_VALUE_TEXT_MAX = 64;
inline constexpr char CTRL_Z = 26;
// Bounds on reading a calibration file, far beyond any real one (513 lines
// of some 30 bytes): the bytes read, and the wait for the next byte.
inline constexpr std::size_t CAL_FILE_BYTES_MAX = std::size_t{64} << 20;
inline constexpr int CAL_FILE_WAIT_MS = 3000;

// Reads the first value of each line into cal_spectrum[0..512], each
// rounded to a single; bins without a line keep 0. Returns false when the
// file cannot be opened (a folder counts as such). A line end is CR or
// CR LF; a lone LF does not end a line; Ctrl-Z ends the file; blank lines
// use no bin; a value is at most 64 bytes; lines after the 513th value are
// never read. A value that is not a real is runtime error 106, one beyond
// the single range 205, a failing read or close the mapped MS-DOS number.
// A file that goes on past CAL_FILE_BYTES_MAX bytes, or sends no byte for
// CAL_FILE_WAIT_MS, is runtime error 30 (read fault).
//
// zuk-run's own runs with longer transforms read and write the same file
// with one line per bin of theirs (Bins: BIN_TABLE_SIZE of 2^10 to
// 2^FFT_LOG2_MAX points; instantiated in the .cpp).
template <std::size_t Bins>
bool load_calibration(const std::string& name, float (&cal_spectrum)[Bins]);

// Writes the 513 averages sum[k] / loud_frames (formed in extended
// precision) with 18 decimals; an empty name is standard output.
template <std::size_t Bins>
void write_calibration(const std::string& name, const float (&sums)[Bins], std::int64_t loud_frames);

// The value load_calibration reads back from the line write_calibration
// writes for sum / loud_frames, with the errors reading it would raise.
float calibration_value(float sum, std::int64_t loud_frames);

}  // namespace zuk
