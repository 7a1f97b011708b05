// Which vector instructions the fast per-frame paths use: SSE2, which every
// x86-64 processor has, or AVX2 with FMA and BMI2 where the processor
// offers them (chosen once, at the first use). Both levels give the same bits in every result, which
// the differential tests check for each level this machine can run; the
// level only changes the speed.
#pragma once

namespace zuk {

enum class SimdLevel { SSE2, AVX2 };

SimdLevel simd_level();

bool simd_level_supported(SimdLevel level);

// For tests: runs the fast paths at `level` from now on. A level the
// processor lacks is refused (false).
bool set_simd_level(SimdLevel level);

}  // namespace zuk
