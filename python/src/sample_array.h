// The samples handed to zuk from Python: a 1-D numpy array of int16, or of
// float32/float64 with full scale at +-1.0, mapped to 16 bits as zuk-run
// maps a floating-point recording. Any strides and either byte order are
// taken as they are; nothing is copied up front: the run reads the samples
// block by block, converted as they go (one conversion, no second copy).
#pragma once

#include <pybind11/numpy.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace zuk::python {

enum class SampleType { INT16, FLOAT32, FLOAT64 };

struct SampleArray {
  const unsigned char* data = nullptr;  // element 0
  std::int64_t count = 0;
  std::ptrdiff_t stride = 0;  // bytes from one element to the next, of any sign
  SampleType type = SampleType::INT16;
  bool swapped = false;  // stored in the other byte order
};

// Describes `samples` after checking it: a dtype other than int16,
// float32 or float64 is a TypeError, an array that is not 1-D a ValueError,
// both with a sentence saying what to pass instead. The array must outlive
// the description.
SampleArray describe_samples(const pybind11::array& samples);

// Converts samples `next`, `next` + 1, ... into `bytes` as zuk's stream
// carries them (two bytes a sample, least significant first), as many
// whole samples as fit, and moves `next` on. Returns the bytes written, 0
// when no sample is left. Touches no Python object, so it runs without the
// GIL (the caller keeps the array alive).
std::size_t read_samples(const SampleArray& samples, std::int64_t& next,
                         std::span<std::uint8_t> bytes);

}  // namespace zuk::python
