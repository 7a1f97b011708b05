/*
 * Serves a byte span from memory in bounded chunks; at_ stops at its end, where reads return 0.
 */
#include "signal/sample_source.h"

#include <algorithm>
#include <cstring>

namespace zuk {

std::size_t MemorySampleSource::read(void* bytes, std::size_t count) {
  const std::size_t got = std::min({count, chunk_bytes_, bytes_.size() - at_});
  if (got > 0) std::memcpy(bytes, bytes_.data() + at_, got);
  at_ += got;
  return got;
}

}  // namespace zuk
