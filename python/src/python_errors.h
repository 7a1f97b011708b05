// zuk's own failures as Python exceptions (classes in zuk/errors.py):
// a runtime error of a run becomes zuk.RuntimeError with its code, its
// place "SSSS:OOOO" as zuk reports it and the words for that place; a
// recording that cannot be read becomes zuk.RecordingError.
#pragma once

namespace zuk::python {

// Installs the translation of zuk::RuntimeError and zuk_run::RecordingError for
// every function of the module.
void register_error_translators();

}  // namespace zuk::python
