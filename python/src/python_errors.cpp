/*
 * Turns C++ exceptions leaving the module's functions into instances of the package's own Python
 * classes. The registered translator rethrows the exception to find its type, looks up the Python
 * class by name and sets an instance as the pending error. Other exceptions pass through to
 * pybind11's remaining translators.
 */
#include "python/src/python_errors.h"

#include <pybind11/pybind11.h>

#include <cstdio>
#include <string>

#include "core/error_sites.h"
#include "core/runtime_error.h"
#include "measure/formats/recording.h"

namespace py = pybind11;

namespace zuk::python {
namespace {

// Looked up at each translation, so importing this module does not itself import zuk.errors.
py::object error_class(const char* name) {
  return py::module_::import("zuk.errors").attr(name);
}

void raise_python(const py::object& type, const py::object& value) {
  PyErr_SetObject(type.ptr(), value.ptr());
}

}  // namespace

void register_error_translators() {
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const RuntimeError& e) {
      char place[16];
      // Segment 1 and offset 3 give "0001:0003".
      std::snprintf(place, sizeof place, "%04X:%04X", static_cast<unsigned>(e.place.segment),
                    static_cast<unsigned>(e.place.offset));
      const ErrorSite* site = find_error_site(e.place);
      const std::string words = site != nullptr ? std::string(site->words) : "at an unknown place";
      const py::object type = error_class("RuntimeError");
      raise_python(type, type(static_cast<int>(e.code), std::string(place), words,
                              std::string(error_code_text(e.code))));
    } catch (const zuk_run::RecordingError& e) {
      const py::object type = error_class("RecordingError");
      raise_python(type, type(std::string(e.what())));
    }
  });
}

}  // namespace zuk::python
