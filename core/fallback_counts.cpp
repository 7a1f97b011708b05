#include "core/fallback_counts.h"

#include <atomic>

namespace zuk {
namespace {

// Relaxed: the counts order nothing, and runs in several threads may add.
std::atomic<std::uint64_t> counts[FALLBACK_KINDS];

}  // namespace

void count_fallback(Fallback kind) { counts[static_cast<int>(kind)].fetch_add(1, std::memory_order_relaxed); }

std::uint64_t fallback_count(Fallback kind) { return counts[static_cast<int>(kind)].load(std::memory_order_relaxed); }

}  // namespace zuk
