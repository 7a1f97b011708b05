// Finding the zuk program that zuk-run starts.
#pragma once

#include <string>

namespace zuk::zuk_run {

// `given` when not empty, else "zuk" in the folder of the running
// executable; made absolute. Throws std::runtime_error with a sentence
// when it is not an executable file.
std::string locate_zuk(const std::string& given);

}  // namespace zuk::zuk_run
