// SHA-256 digests, so that a settings record can name the very calibration
// file a result was made with, and the very result it belongs to. OpenSSL
// computes them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace zuk::zuk_run {

// 64 lower-case hex digits of `bytes`.
std::string sha256_of(std::string_view bytes);

// The digest of a whole file, read in blocks (a result may be large).
// Throws std::system_error when the file cannot be read, and for one that
// is not a regular file (a pipe would keep the open waiting).
std::string sha256_of_file(const std::string& path);

// A digest taken as the bytes go by.
class Sha256 {
 public:
  Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256();
  void add(std::string_view bytes);
  // 64 lower-case hex digits; nothing may be added after.
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zuk::zuk_run
