#pragma once

#include "Avx2.h"

/** exp, sin and cos of four doubles at once, for the filter design that runs
    on the audio thread every 16 samples for every moving band.

    Each result is within a few units in the last place of the correctly
    rounded value (the tests hold them to 1e-15 relative against the standard
    library over the ranges the design uses): the argument is reduced exactly
    enough (by ln 2, or by pi/2 in three parts) and the rest is a Taylor
    polynomial carried far enough that its truncation lies below rounding.
    Only multiplications and additions, never fused.

    The functions need AVX2: call them only when hasAvx2() is true. Pure;
    any thread.
*/
namespace VectorMath
{
    /** True when this processor runs the four-lane functions (never in a
        build without the AVX2 paths: see Avx2.h). */
    bool hasAvx2() noexcept;

    /** y[i] = e^x[i] for four values; |x| below 700. */
    void exp4 (const double* x, double* y) noexcept;

    /** y[i] = sin x[i] for four values; |x| below 1e5. */
    void sin4 (const double* x, double* y) noexcept;

    /** y[i] = cos x[i] for four values; |x| below 1e5. */
    void cos4 (const double* x, double* y) noexcept;

   #if ZOVEZ_AVX2
    // The same on registers, for AVX2 code that inlines them (exp4, sin4 and
    // cos4 are these).

    /** Horner's rule over coefficients from the highest power down. */
    template <int N>
    ZOVEZ_AVX2_FUNCTION inline Avx2::V horner (Avx2::V x, const double (&c)[N]) noexcept
    {
        using namespace Avx2;
        V p = splat (c[0]);

        for (int k = 1; k < N; ++k)
            p = add (mul (p, x), splat (c[k]));

        return p;
    }

    /** Rounds to the nearest integer, as doubles and as 64-bit integers. */
    ZOVEZ_AVX2_FUNCTION inline Avx2::V roundToInt (Avx2::V x, __m256i& asInt) noexcept
    {
        const Avx2::V k = _mm256_round_pd (x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        asInt = _mm256_cvtepi32_epi64 (_mm256_cvtpd_epi32 (k));
        return k;
    }

    namespace Taylor
    {
        // 1/n! for the Taylor series.
        constexpr double f2 = 1.0 / 2, f3 = f2 / 3, f4 = f3 / 4, f5 = f4 / 5, f6 = f5 / 6, f7 = f6 / 7, f8 = f7 / 8,
                         f9 = f8 / 9, f10 = f9 / 10, f11 = f10 / 11, f12 = f11 / 12, f13 = f12 / 13, f14 = f13 / 14,
                         f15 = f14 / 15, f16 = f15 / 16, f17 = f16 / 17, f18 = f17 / 18, f19 = f18 / 19, f20 = f19 / 20;
    }

    /** e^x lane by lane; |x| below 700. */
    ZOVEZ_AVX2_FUNCTION inline Avx2::V exp (Avx2::V x) noexcept
    {
        using namespace Avx2;
        using namespace Taylor;

        // x = k ln 2 + r with |r| <= ln 2 / 2; ln 2's leading part has trailing
        // zeros, so k times it is exact.
        constexpr double ln2Hi = 6.93147180369123816490e-01, ln2Lo = 1.90821492927058770002e-10;
        __m256i k64;
        const V k = roundToInt (mul (x, splat (1.4426950408889634074)), k64);
        const V r = sub (sub (x, mul (k, splat (ln2Hi))), mul (k, splat (ln2Lo)));

        // e^r to degree 14: the next term is below 1e-18 relative.
        static constexpr double c[] = { f14, f13, f12, f11, f10, f9, f8, f7, f6, f5, f4, f3, f2, 1.0, 1.0 };
        const V p = horner (r, c);

        // 2^k built in the exponent field.
        const __m256i bits = _mm256_slli_epi64 (_mm256_add_epi64 (k64, _mm256_set1_epi64x (1023)), 52);
        return mul (p, _mm256_castsi256_pd (bits));
    }

    /** sin x (cosine false) or cos x (cosine true) lane by lane; |x| below 1e5. */
    ZOVEZ_AVX2_FUNCTION inline Avx2::V sinCos (Avx2::V x, bool cosine) noexcept
    {
        using namespace Avx2;
        using namespace Taylor;

        // x = k pi/2 + r with |r| <= pi/4, pi/2 in three parts of 33 bits each.
        constexpr double pio2a = 1.57079632673412561417e+00, pio2b = 6.07710050630396597660e-11,
                         pio2c = 2.02226624871116645580e-21;
        __m256i k64;
        const V k = roundToInt (mul (x, splat (6.36619772367581382433e-01)), k64);
        const V r = sub (sub (sub (x, mul (k, splat (pio2a))), mul (k, splat (pio2b))), mul (k, splat (pio2c)));
        const V r2 = mul (r, r);

        // Taylor series of sin and cos to degrees 19 and 20: the next terms lie
        // below 1e-19 relative for |r| <= pi/4.
        static constexpr double sc[] = { -f19, f17, -f15, f13, -f11, f9, -f7, f5, -f3 };
        static constexpr double cc[] = { -f20, f18, -f16, f14, -f12, f10, -f8, f6, -f4 };
        const V s = add (r, mul (mul (r, r2), horner (r2, sc)));

        // 1 - h with h = 1 - cos r summed first: one rounding at the end, so
        // that cos r of a small r is as exact as its distance from 1 allows.
        const V h = add (mul (r2, splat (0.5)), mul (mul (r2, r2), horner (r2, cc)));
        const V c = sub (splat (1.0), h);

        // Quadrant k mod 4: sin x = sin r, cos r, -sin r, -cos r; cos x = cos r,
        // -sin r, -cos r, sin r. The cosine is the sine one quadrant on.
        const __m256i q = cosine ? _mm256_add_epi64 (k64, _mm256_set1_epi64x (1)) : k64;
        const __m256i one = _mm256_set1_epi64x (1), two = _mm256_set1_epi64x (2);
        const V odd = _mm256_castsi256_pd (_mm256_cmpeq_epi64 (_mm256_and_si256 (q, one), one));
        const V negate = _mm256_castsi256_pd (_mm256_cmpeq_epi64 (_mm256_and_si256 (q, two), two));
        const V value = _mm256_blendv_pd (s, c, odd);
        return _mm256_xor_pd (value, _mm256_and_pd (negate, splat (-0.0)));
    }
   #endif
}
