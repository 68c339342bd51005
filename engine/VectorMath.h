#pragma once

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
    /** True when this processor runs the four-lane functions (never under
        MinGW, whose GCC does not keep the stack aligned for AVX registers). */
    bool hasAvx2() noexcept;

    /** y[i] = e^x[i] for four values; |x| below 700. */
    void exp4 (const double* x, double* y) noexcept;

    /** y[i] = sin x[i] for four values; |x| below 1e5. */
    void sin4 (const double* x, double* y) noexcept;

    /** y[i] = cos x[i] for four values; |x| below 1e5. */
    void cos4 (const double* x, double* y) noexcept;
}
