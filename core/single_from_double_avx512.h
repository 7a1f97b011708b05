// The tests of core/single_from_double.h on eight doubles, for the AVX-512
// forms of the fast paths (core/simd_level.h). Each lane's operations are
// those of the AVX2 forms, so each flags exactly the values they flag; only
// the register is wider, and the flags end in a mask register.
#pragma once

#include <immintrin.h>

#include "core/single_from_double.h"

// The instruction sets of an AVX-512 form: those of the AVX2 level and the
// four the AVX-512 level asks of the processor.
#define ZUK_AVX512 __attribute__((target("avx2,fma,bmi2,popcnt,avx512f,avx512dq,avx512bw,avx512vl")))

// g++ 12 warns of the "undefined" registers inside its own AVX-512
// intrinsics (a register initialised with itself, on purpose); these
// bracket the code that uses them.
// (clang, which builds the fuzz targets, has no -Wmaybe-uninitialized and
// no such warning.)
#if defined(__clang__)
#define ZUK_AVX512_BEGIN _Pragma("clang diagnostic push")
#define ZUK_AVX512_END _Pragma("clang diagnostic pop")
#else
#define ZUK_AVX512_BEGIN                                         \
  _Pragma("GCC diagnostic push")                                 \
      _Pragma("GCC diagnostic ignored \"-Wuninitialized\"")      \
          _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define ZUK_AVX512_END _Pragma("GCC diagnostic pop")
#endif

ZUK_AVX512_BEGIN

namespace zuk::single_from_double {

// Test 1 for eight doubles in a long chain, as keep_lowest_key() for four:
// the running minimum of the biased keys, per dword, signed.
ZUK_AVX512 inline __m512i no_key_512() { return _mm512_set1_epi32(INT32_MAX); }

ZUK_AVX512 inline void keep_lowest_key(__m512d r, __m512i& lowest) {
  using namespace boundary;
  const __m512i t =
      _mm512_add_epi32(_mm512_and_si512(_mm512_castpd_si512(r), _mm512_set1_epi64(MASK)), _mm512_set1_epi64(BIAS));
  lowest = _mm512_min_epi32(lowest, t);
}

// The dwords whose key is flagged (bits 2j and 2j + 1 for double j).
ZUK_AVX512 inline __mmask16 doubt_of_lowest(__m512i lowest) {
  return _mm512_cmpgt_epi32_mask(_mm512_set1_epi64(boundary::LIMIT), lowest);
}

}  // namespace zuk::single_from_double

ZUK_AVX512_END
