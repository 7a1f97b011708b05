// The SHA-256 digest of a file, so that a settings record can name the very
// calibration file a result was made with. OpenSSL computes it.
#pragma once

#include <string>

namespace zuk::zuk_run {

// 64 lower-case hex digits. Throws std::system_error when the file cannot
// be read.
std::string sha256_of_file(const std::string& path);

}  // namespace zuk::zuk_run
