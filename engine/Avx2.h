#pragma once

/** How the engine's AVX2 paths are built and chosen.

    The library targets plain x86-64 (SSE2); each AVX2 function is compiled
    through a function attribute and called only after a run-time check, so
    the same binary runs on any x86-64 processor.

    MinGW's GCC keeps the stack only 16-byte aligned, yet spills AVX
    registers there with aligned moves, which fault. A MinGW build therefore
    has the AVX2 paths only when its assembler writes every aligned vector
    move as an unaligned one (-Wa,-muse-unaligned-vector-move, as fast on
    aligned data), which the toolchain file says by defining
    ZOVEZ_UNALIGNED_VECTOR_MOVES.

    ZOVEZ_AVX2_FUNCTION allows no fused multiply-add, for code whose every
    rounding must be the scalar code's; ZOVEZ_AVX2_FMA_FUNCTION allows it.
*/
#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__)) \
    && (! defined(_WIN32) || defined(ZOVEZ_UNALIGNED_VECTOR_MOVES))
 #define ZOVEZ_AVX2 1
 #define ZOVEZ_AVX2_FUNCTION __attribute__ ((target ("avx2")))
 #define ZOVEZ_AVX2_FMA_FUNCTION __attribute__ ((target ("avx2,fma")))
 #include <immintrin.h>
#else
 #define ZOVEZ_AVX2 0
#endif

#if ZOVEZ_AVX2
namespace Avx2
{
    /** True when this processor runs AVX2. Callers keep the answer rather
        than ask on the audio thread. Any thread. */
    inline bool isPresent() noexcept
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2");
    }

    /** True when this processor runs AVX2 and FMA. Any thread. */
    inline bool isPresentWithFma() noexcept
    {
        return isPresent() && __builtin_cpu_supports ("fma");
    }

    /** Four doubles, and the lane-wise operations the filter design and the
        vector math are written in; each rounds as its scalar twin does. */
    using V = __m256d;

    ZOVEZ_AVX2_FUNCTION inline V splat (double v) noexcept           { return _mm256_set1_pd (v); }
    ZOVEZ_AVX2_FUNCTION inline V add (V a, V b) noexcept             { return _mm256_add_pd (a, b); }
    ZOVEZ_AVX2_FUNCTION inline V sub (V a, V b) noexcept             { return _mm256_sub_pd (a, b); }
    ZOVEZ_AVX2_FUNCTION inline V mul (V a, V b) noexcept             { return _mm256_mul_pd (a, b); }
    ZOVEZ_AVX2_FUNCTION inline V div (V a, V b) noexcept             { return _mm256_div_pd (a, b); }
    ZOVEZ_AVX2_FUNCTION inline V sqrt (V a) noexcept                 { return _mm256_sqrt_pd (a); }
    ZOVEZ_AVX2_FUNCTION inline V less (V a, V b) noexcept            { return _mm256_cmp_pd (a, b, _CMP_LT_OQ); }
    ZOVEZ_AVX2_FUNCTION inline V pick (V mask, V yes, V no) noexcept { return _mm256_blendv_pd (no, yes, mask); }
}
#endif
