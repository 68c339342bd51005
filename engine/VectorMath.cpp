#include "VectorMath.h"

#include "Avx2.h"

#include <cmath>

#if ZOVEZ_AVX2
namespace
{
    // Decided when the library loads, so the audio thread never meets a guarded static.
    const bool avx2Present = Avx2::isPresent();
}

namespace
{
    ZOVEZ_AVX2_FUNCTION void exp4Avx2 (const double* x, double* y) noexcept
    {
        _mm256_storeu_pd (y, VectorMath::exp (_mm256_loadu_pd (x)));
    }

    ZOVEZ_AVX2_FUNCTION void sinCos4Avx2 (const double* x, double* y, bool cosine) noexcept
    {
        _mm256_storeu_pd (y, VectorMath::sinCos (_mm256_loadu_pd (x), cosine));
    }
}

bool VectorMath::hasAvx2() noexcept                          { return avx2Present; }
void VectorMath::exp4 (const double* x, double* y) noexcept   { exp4Avx2 (x, y); }
void VectorMath::sin4 (const double* x, double* y) noexcept   { sinCos4Avx2 (x, y, false); }
void VectorMath::cos4 (const double* x, double* y) noexcept   { sinCos4Avx2 (x, y, true); }

#else

// Without AVX2 the callers keep to the standard library; these stand in for it.
bool VectorMath::hasAvx2() noexcept { return false; }

void VectorMath::exp4 (const double* x, double* y) noexcept
{
    for (int i = 0; i < 4; ++i)
        y[i] = std::exp (x[i]);
}

void VectorMath::sin4 (const double* x, double* y) noexcept
{
    for (int i = 0; i < 4; ++i)
        y[i] = std::sin (x[i]);
}

void VectorMath::cos4 (const double* x, double* y) noexcept
{
    for (int i = 0; i < 4; ++i)
        y[i] = std::cos (x[i]);
}

#endif
