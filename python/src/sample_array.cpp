/*
 * Reads a one-dimensional numpy array as a stream of little-endian 16-bit samples.
 * describe_samples() needs the GIL: it checks the array and reduces it to a pointer, a count, a
 * stride and a sample type. read_samples() then works from that description alone, so it can run
 * without the lock, while the caller keeps the array alive and holds the position between calls.
 */
#include "python/src/sample_array.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <cstring>
#include <string>

#include "measure/formats/recording.h"

namespace py = pybind11;

namespace zuk::python {
namespace {

// Spelled as Python shows a shape: "(2, 3)" for two dimensions, "()" for none.
std::string shape_text(const py::array& a) {
  std::string text = "(";
  for (py::ssize_t d = 0; d < a.ndim(); ++d) {
    if (d > 0) text += ", ";
    text += std::to_string(a.shape(d));
  }
  if (a.ndim() == 1) text += ",";
  return text + ")";
}

// The element's bits, in this machine's byte order.
template <typename Word>
Word load(const unsigned char* at, bool swapped) {
  unsigned char bytes[sizeof(Word)];
  std::memcpy(bytes, at, sizeof bytes);  // numpy arrays may be unaligned
  // A big-endian int16 1 is stored as 00 01; reversed to 01 00, it reads as 1 on a little-endian
  // machine.
  if (swapped) std::reverse(std::begin(bytes), std::end(bytes));
  return std::bit_cast<Word>(bytes);
}

std::int16_t sample_at(const SampleArray& a, std::int64_t i) {
  // The stride is in bytes and signed: one channel of interleaved int16 stereo has a stride of 4,
  // and a reversed view a negative one.
  const unsigned char* at = a.data + static_cast<std::ptrdiff_t>(i) * a.stride;
  switch (a.type) {
    case SampleType::INT16:
      return static_cast<std::int16_t>(load<std::uint16_t>(at, a.swapped));
    case SampleType::FLOAT32:
      return zuk_run::sample_of_real(std::bit_cast<float>(load<std::uint32_t>(at, a.swapped)));
    case SampleType::FLOAT64:
      return zuk_run::sample_of_real(std::bit_cast<double>(load<std::uint64_t>(at, a.swapped)));
  }
  return 0;
}

}  // namespace

SampleArray describe_samples(const py::array& samples) {
  const py::dtype type = samples.dtype();
  const char kind = type.kind();
  const py::ssize_t size = type.itemsize();
  SampleArray a;
  // Kind and size are both tested, so uint16, of kind 'u', is refused although it has 16 bits.
  if (kind == 'i' && size == 2) {
    a.type = SampleType::INT16;
  } else if (kind == 'f' && size == 4) {
    a.type = SampleType::FLOAT32;
  } else if (kind == 'f' && size == 8) {
    a.type = SampleType::FLOAT64;
  } else {
    throw py::type_error("samples must be int16, or float32 or float64 with full scale at +-1.0; got " +
                         py::str(static_cast<const py::object&>(type)).cast<std::string>() +
                         " (convert first, e.g. x.astype(np.int16) for integer samples of 16 bits)");
  }
  if (samples.ndim() != 1) {
    throw py::value_error("samples must be a 1-D array (one channel); got shape " +
                          shape_text(samples) + " (pick a channel, e.g. x[:, 0])");
  }
  // '>' on this little-endian machine, or '<' on a big-endian one.
  const char order = type.attr("byteorder").cast<std::string>()[0];
  // Native order, which numpy gives as '=', needs no swap.
  a.swapped = (order == '>' && std::endian::native == std::endian::little) ||
              (order == '<' && std::endian::native == std::endian::big);
  a.data = static_cast<const unsigned char*>(samples.data());
  a.count = samples.shape(0);
  a.stride = samples.strides(0);
  return a;
}

std::size_t read_samples(const SampleArray& a, std::int64_t& next, std::span<std::uint8_t> bytes) {
  std::size_t written = 0;
  const bool stream_layout = a.type == SampleType::INT16 && !a.swapped && a.stride == 2 &&
                             std::endian::native == std::endian::little;
  if (stream_layout) {  // already as the stream carries it
    // Only whole samples are handed out: a buffer of 5 bytes takes 2 samples, and 4 is returned.
    const auto whole = static_cast<std::int64_t>(bytes.size() / 2);
    const std::int64_t take = std::min(whole, a.count - next);
    // Nothing is left, or the buffer is too small for one sample; 0 is returned and `next` stays.
    if (take <= 0) return 0;
    std::memcpy(bytes.data(), a.data + 2 * next, static_cast<std::size_t>(take) * 2);
    next += take;
    return static_cast<std::size_t>(take) * 2;
  }
  // `next` moves only past samples written in full, so the following call resumes at the right
  // one.
  for (; next < a.count && bytes.size() - written >= 2; ++next, written += 2) {
    // Unsigned, so that the shift yields the plain high byte: -2 becomes FFFE and is written as FE
    // FF.
    const auto word = static_cast<std::uint16_t>(sample_at(a, next));
    bytes[written] = static_cast<std::uint8_t>(word & 0xFFu);
    bytes[written + 1] = static_cast<std::uint8_t>(word >> 8);
  }
  return written;
}

}  // namespace zuk::python
