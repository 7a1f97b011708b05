// zuk._zuk: the compiled part of the package zuk. The package's Python
// layer (zuk/__init__.py) checks the arguments' types and ranges and calls
// these functions; they do the work with the GIL released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "python/src/python_errors.h"
#include "python/src/sample_array.h"
#include "tools/zuk_run/recording.h"

namespace py = pybind11;

namespace zuk::python {
namespace {

// A numpy int16 array over the bytes of zuk's stream, owning them.
py::array_t<std::int16_t> int16_array(std::vector<std::uint8_t>&& stream) {
  auto* owner = new std::vector<std::uint8_t>(std::move(stream));
  const py::capsule free_owner(owner, [](void* p) { delete static_cast<std::vector<std::uint8_t>*>(p); });
  const auto count = static_cast<py::ssize_t>(owner->size() / 2);
  // The stream is little-endian, as this machine is (the build checks).
  return py::array_t<std::int16_t>({count}, {py::ssize_t{2}},
                                   reinterpret_cast<const std::int16_t*>(owner->data()), free_owner);
}

py::tuple read_path(const std::string& path, int channel) {
  zuk_run::Recording recording;
  {
    const py::gil_scoped_release unlocked;
    recording = zuk_run::read_recording(path, channel);
  }
  return py::make_tuple(int16_array(std::move(recording.stream)), recording.rate_hz);
}

py::array_t<std::int16_t> as_samples(const py::array& samples) {
  const SampleArray a = describe_samples(samples);
  std::vector<std::uint8_t> stream(static_cast<std::size_t>(a.count) * 2);
  {
    const py::gil_scoped_release unlocked;
    std::int64_t next = 0;
    read_samples(a, next, stream);
  }
  return int16_array(std::move(stream));
}

}  // namespace
}  // namespace zuk::python

static_assert(std::endian::native == std::endian::little, "zuk's stream is little-endian");

PYBIND11_MODULE(_zuk, m) {
  using namespace zuk::python;
  m.doc() = "The compiled part of zuk; use the package zuk.";
  register_error_translators();
  m.def("read", &read_path, py::arg("path"), py::arg("channel"));
  m.def("as_samples", &as_samples, py::arg("samples"));
}
