#include "tools/zuk_run/files/file_digest.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "tools/zuk_run/files/file_output.h"

namespace zuk::zuk_run {

std::string sha256_of_file(const std::string& path) {
  const std::string bytes = read_whole_file(path);  // calibration files are small
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("cannot compute the SHA-256 digest of " + path);
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    text += HEX[digest[i] >> 4];
    text += HEX[digest[i] & 0x0Fu];
  }
  return text;
}

}  // namespace zuk::zuk_run
