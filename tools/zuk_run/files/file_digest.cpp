/*
 * Computes SHA-256 digests with OpenSSL and returns them as hex. The two free functions each make
 * one digest object, feed it their bytes and take its text at the end; the file version does so
 * block by block. An OpenSSL failure is a runtime_error, a file failure a system_error.
 */
#include "tools/zuk_run/files/file_digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace zuk::zuk_run {

// Owns the OpenSSL context. If the constructor below throws, state_ is already built, so the
// context is still freed.
struct Sha256::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("cannot start a SHA-256 digest");
  }
}

// Defined here because unique_ptr can delete State only where its full definition is known.
Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes) {
  if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1) {
    throw std::runtime_error("cannot compute a SHA-256 digest");
  }
}

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(state_->context, digest, &size) != 1) {
    throw std::runtime_error("cannot compute a SHA-256 digest");
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    text += HEX[digest[i] >> 4];
    text += HEX[digest[i] & 0x0Fu];
  }
  return text;
}

std::string sha256_of(std::string_view bytes) {
  Sha256 digest;
  digest.add(bytes);
  return digest.hex();
}

std::string sha256_of_file(const std::string& path) {
  // With O_NONBLOCK, opening a FIFO that has no writer returns at once, so the file type test
  // below gets to refuse it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + path);
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw std::system_error(errno, std::generic_category(), "cannot read " + path);
  // No call has failed here, so there is no errno to pass on and EINVAL is given by hand.
  if (!S_ISREG(st.st_mode)) throw std::system_error(EINVAL, std::generic_category(), path + " is not a file");
  Sha256 digest;
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "cannot read " + path);
    if (n == 0) return digest.hex();
    digest.add(std::string_view(block, static_cast<std::size_t>(n)));
  }
}

}  // namespace zuk::zuk_run
