/*
 * Keeps one process-wide level, detected from the processor at first use and replaced only through
 * set_simd_level.
 */
#include "core/simd_level.h"

namespace zuk {
namespace {

SimdLevel best_level() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi2")
             ? SimdLevel::AVX2
             : SimdLevel::SSE2;
}

SimdLevel& current() {
  static SimdLevel level = best_level();
  return level;
}

}  // namespace

SimdLevel simd_level() { return current(); }

// Asks the processor, not the current level, so a switch down to SSE2 can be undone.
bool simd_level_supported(SimdLevel level) { return level == SimdLevel::SSE2 || best_level() == SimdLevel::AVX2; }

bool set_simd_level(SimdLevel level) {
  if (!simd_level_supported(level)) return false;
  current() = level;
  return true;
}

}  // namespace zuk
