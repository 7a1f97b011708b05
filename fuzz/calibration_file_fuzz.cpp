// Fuzz target: reading a calibration file of any bytes.
//
// Input: the file's content, byte for byte. It is written to a memory file
// and loaded by name (/proc/self/fd/N), into a table filled with a marker.
//
// Checked against a reference reader written here from the file rules (the
// i-th value is the first run of bytes above 32 on the i-th line that holds
// one, at most 64 bytes; CR or CR LF ends a line, a lone LF does not;
// Ctrl-Z or the end stops everything; at most 513 values):
//   - the outcome is the reference's: either the values, or runtime error
//     106 (a text that is not a real) or 205 (beyond the single range) at
//     the same place, with the same values stored before it;
//   - bins after the last value read keep what they held (or 0);
//   - nothing outside the table is written, and nothing crashes.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/runtime_error.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/real_grammar.h"
#include "runs/calibration_file.h"

namespace {

using zuk::BIN_TABLE_SIZE;

constexpr std::size_t VALUE_TEXT_MAX = 64;
constexpr unsigned char END_OF_FILE_BYTE = 26;  // Ctrl-Z

struct Outcome {
  float values[BIN_TABLE_SIZE] = {};
  int stored = 0;  // values[0..stored) were read; the rest untouched
  std::optional<zuk::RuntimeError> error;
};

Outcome reference_read(std::string_view file) {
  Outcome r;
  std::size_t pos = 0;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(file[i]); };
  auto at_end = [&] { return pos == file.size() || byte(pos) == END_OF_FILE_BYTE; };
  for (int i = 0; i < BIN_TABLE_SIZE && !at_end(); ++i) {
    while (pos < file.size() && byte(pos) <= 32 && byte(pos) != END_OF_FILE_BYTE) ++pos;
    const std::size_t start = pos;
    while (pos < file.size() && byte(pos) > 32 && pos - start < VALUE_TEXT_MAX) ++pos;
    const std::string text(file.substr(start, pos - start));
    float value = 0;
    if (!text.empty()) {
      if (!zuk::fuzz::is_real_text(text)) {
        r.error = zuk::RuntimeError{zuk::ERR_INVALID_NUMERIC, zuk::site::CAL_VALUE};
        return r;
      }
      value = static_cast<float>(std::strtold(text.c_str(), nullptr));
      if (!std::isfinite(value)) {
        r.error = zuk::RuntimeError{zuk::ERR_FLOAT_OVERFLOW, zuk::site::CAL_VALUE_RANGE};
        return r;
      }
    }
    r.values[i] = value;
    r.stored = i + 1;
    while (pos < file.size() && byte(pos) != END_OF_FILE_BYTE) {
      if (byte(pos++) == '\r') {
        if (pos < file.size() && byte(pos) == '\n') ++pos;
        break;
      }
    }
  }
  return r;
}

std::string error_text(const std::optional<zuk::RuntimeError>& e) {
  if (!e) return "no error";
  return "error " + std::to_string(e->code) + " at " + std::to_string(e->place.segment) + ":" +
         std::to_string(e->place.offset);
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const int fd = ::memfd_create("zuk-calibration", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0, "memfd_create failed");
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    FUZZ_CHECK(n > 0, "writing the memory file failed");
    done += static_cast<std::size_t>(n);
  }

  const float MARKER = 12345.5f;
  float cal[BIN_TABLE_SIZE];
  for (float& c : cal) c = MARKER;
  std::optional<zuk::RuntimeError> error;
  bool opened = false;
  try {
    opened = zuk::load_calibration("/proc/self/fd/" + std::to_string(fd), cal);
  } catch (const zuk::RuntimeError& e) {
    opened = true;
    error = e;
  }
  ::close(fd);
  FUZZ_CHECK(opened, "the memory file could not be opened");

  const Outcome expected = reference_read(file);
  const std::string why = "file " + zuk::fuzz::printable(file.substr(0, 300)) + (size > 300 ? "..." : "");
  FUZZ_CHECK(error.has_value() == expected.error.has_value() &&
                 (!error || (error->code == expected.error->code &&
                             error->place.segment == expected.error->place.segment &&
                             error->place.offset == expected.error->place.offset)),
             why + ": " + error_text(error) + ", expected " + error_text(expected.error));
  for (int i = 0; i < BIN_TABLE_SIZE; ++i) {
    if (i < expected.stored) {
      FUZZ_CHECK(same_bits(cal[i], expected.values[i]),
                 why + ": bin " + std::to_string(i) + " holds " + std::to_string(cal[i]) + ", expected " +
                     std::to_string(expected.values[i]));
    } else {
      FUZZ_CHECK(same_bits(cal[i], MARKER) || same_bits(cal[i], 0.0f),
                 why + ": bin " + std::to_string(i) + " after the last value changed to " + std::to_string(cal[i]));
    }
  }
  return 0;
}
