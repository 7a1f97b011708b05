/*
 * Chooses the process's SIMD level from what the processor supports, optionally lowered by an
 * environment variable. The processor is probed once and that answer bounds every later choice;
 * the current level is a separate static that simd_level reads and set_simd_level replaces. Levels
 * are compared by enumerator order, so a lower level must have a smaller value.
 */
#include "core/simd_level.h"

#include <cstdlib>
#include <initializer_list>
#include <strings.h>

namespace zuk {
namespace {

SimdLevel processor_level() {
  __builtin_cpu_init();
  // AVX2 without FMA or BMI2 counts as SSE2.
  const bool avx2 =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi2");
  if (!avx2) return SimdLevel::SSE2;
  // libgcc's test also asks the system whether it saves the mask and
  // upper vector registers.
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
  return avx512 ? SimdLevel::AVX512 : SimdLevel::AVX2;
}

// ZUK_SIMD_LEVEL caps the level; anything else in it is ignored.
SimdLevel starting_level() {
  const SimdLevel best = best_simd_level();
  const char* asked = std::getenv("ZUK_SIMD_LEVEL");
  if (asked == nullptr) return best;
  for (SimdLevel level : {SimdLevel::SSE2, SimdLevel::AVX2, SimdLevel::AVX512}) {
    // The request can only lower the level: AVX512 asked for on an AVX2 processor gives AVX2.
    if (strcasecmp(asked, simd_level_name(level)) == 0) return level < best ? level : best;
  }
  return best;
}

SimdLevel& current() {
  // Runs on first use only, so later changes to the environment have no effect.
  static SimdLevel level = starting_level();
  return level;
}

}  // namespace

SimdLevel best_simd_level() {
  static const SimdLevel best = processor_level();
  return best;
}

SimdLevel simd_level() { return current(); }

bool simd_level_supported(SimdLevel level) { return level <= best_simd_level(); }

bool set_simd_level(SimdLevel level) {
  if (!simd_level_supported(level)) return false;
  current() = level;
  return true;
}

const char* simd_level_name(SimdLevel level) {
  switch (level) {
    case SimdLevel::SSE2:
      return "SSE2";
    case SimdLevel::AVX2:
      return "AVX2";
    case SimdLevel::AVX512:
      return "AVX512";
  }
  return "?";
}

}  // namespace zuk
