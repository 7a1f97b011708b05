// Which vector instructions the fast per-frame paths use: SSE2, which every
// x86-64 processor has; AVX2 with FMA and BMI2 where the processor offers
// them; or AVX-512 (F, DQ, BW and VL, besides AVX2's) where it offers those
// too. The best level is chosen once, at the first use. Every level gives
// the same bits in every result, which the differential tests check for
// each level this machine can run; the level only changes the speed. The
// levels are ordered: a piece without a form of its own at a level runs
// the form of the level below (test `simd_level() >= SimdLevel::AVX2`).
//
// The environment variable ZUK_SIMD_LEVEL (SSE2, AVX2 or AVX512, any case)
// caps the level for a whole process, so that zuk, its tests and the fuzz
// replays can each run at every level on one machine. A level above what
// the processor has is capped at the best it has.
#pragma once

namespace zuk {

enum class SimdLevel { SSE2, AVX2, AVX512 };

SimdLevel simd_level();

// The best level the processor has (ignoring ZUK_SIMD_LEVEL).
SimdLevel best_simd_level();

bool simd_level_supported(SimdLevel level);

// For tests: runs the fast paths at `level` from now on. A level the
// processor lacks is refused (false).
bool set_simd_level(SimdLevel level);

// "SSE2", "AVX2" or "AVX512".
const char* simd_level_name(SimdLevel level);

}  // namespace zuk
