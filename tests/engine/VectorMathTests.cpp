#include <gtest/gtest.h>

#include "engine/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace
{
    /** sin or cos of x to far better than double precision, for |x| below
        about 1000, from nothing but long double arithmetic: the platform's
        own functions are no reference here (MinGW's are off by as much as
        7e-6 relative near the zeros of cos, and 7e-14 over [-100, 100]). x less the nearest multiple k of pi/2, with pi/2
        in two parts (k times the 53-bit first part is exact), then the
        Taylor series of sin or cos of the rest. */
    double sinCosReference (double x, bool cosine)
    {
        constexpr long double halfPiHigh = 1.5707963267948966;   // pi/2 rounded to a double
        constexpr long double halfPiLow = 6.123233995736765886130329661375005e-17L;
        const long double k = std::nearbyint ((long double) x / halfPiHigh);
        const long double r = ((long double) x - k * halfPiHigh) - k * halfPiLow;

        // cos x = sin (x + pi/2): quadrant q of the rest gives sin r, cos r,
        // -sin r or -cos r.
        const int q = (int (std::fmod (k, 4.0L)) + 4 + (cosine ? 1 : 0)) % 4;
        const bool takeCos = q % 2 == 1;
        long double term = takeCos ? 1.0L : r, sum = term;

        for (int n = takeCos ? 2 : 3; n < 40; n += 2)
        {
            term *= -r * r / ((long double) n * (n - 1));
            sum += term;
        }

        return (double) (q >= 2 ? -sum : sum);
    }

    /** Largest |ours - std| / |std| over count values spread evenly and at
        random over [from, to]. */
    template <typename Ours, typename Reference>
    double maxRelativeError (Ours ours, Reference reference, double from, double to, int count)
    {
        std::mt19937 rng (7);
        std::uniform_real_distribution<double> dist (from, to);
        double worst = 0.0;

        for (int k = 0; k < count; k += 4)
        {
            double x[4], y[4];

            for (int i = 0; i < 4; ++i)
                x[i] = (k + i) % 2 == 0 ? from + (to - from) * (k + i) / count : dist (rng);

            ours (x, y);

            for (int i = 0; i < 4; ++i)
            {
                const double expected = reference (x[i]);
                if (expected != 0.0)
                    worst = std::max (worst, std::abs (y[i] - expected) / std::abs (expected));
                else
                    worst = std::max (worst, std::abs (y[i]));
            }
        }

        return worst;
    }
}

// The filter design takes these in place of the standard functions: they
// must agree with them (sin and cos with sinCosReference, which the standard
// ones match where they are exact) far below 1e-12 relative over every range
// it uses (log frequencies and Qs, pole radii, gains; angles up to pi).
TEST (VectorMath, AgreesWithTheStandardFunctionsToAFewUnitsInTheLastPlace)
{
    if (! VectorMath::hasAvx2())
        GTEST_SKIP() << "no AVX2: the design keeps to the standard library";

    struct Case { const char* name; void (*ours) (const double*, double*); double (*reference) (double); double from, to; };
    const Case cases[] = {
        { "exp", VectorMath::exp4, [] (double x) { return std::exp (x); }, -40.0, 12.0 },
        { "exp near 0", VectorMath::exp4, [] (double x) { return std::exp (x); }, -1e-3, 1e-3 },
        { "sin", VectorMath::sin4, [] (double x) { return sinCosReference (x, false); }, 0.0, 3.2 },
        { "sin of tiny angles", VectorMath::sin4, [] (double x) { return sinCosReference (x, false); }, 1e-9, 1e-4 },
        { "sin, wide", VectorMath::sin4, [] (double x) { return sinCosReference (x, false); }, -100.0, 100.0 },
        { "cos", VectorMath::cos4, [] (double x) { return sinCosReference (x, true); }, 0.0, 3.2 },
        { "cos near pi/2", VectorMath::cos4, [] (double x) { return sinCosReference (x, true); }, 1.5707963267, 1.5707963269 },
        { "cos, wide", VectorMath::cos4, [] (double x) { return sinCosReference (x, true); }, -100.0, 100.0 },
    };

    for (const auto& c : cases)
        EXPECT_LT (maxRelativeError (c.ours, c.reference, c.from, c.to, 400000), 1e-15) << c.name;
}
