#include <gtest/gtest.h>

#include "engine/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace
{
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
// must agree with them far below 1e-12 relative over every range it uses
// (log frequencies and Qs, pole radii, gains; angles up to pi).
TEST (VectorMath, AgreesWithTheStandardFunctionsToAFewUnitsInTheLastPlace)
{
    if (! VectorMath::hasAvx2())
        GTEST_SKIP() << "no AVX2: the design keeps to the standard library";

    struct Case { const char* name; void (*ours) (const double*, double*); double (*reference) (double); double from, to; };
    const Case cases[] = {
        { "exp", VectorMath::exp4, [] (double x) { return std::exp (x); }, -40.0, 12.0 },
        { "exp near 0", VectorMath::exp4, [] (double x) { return std::exp (x); }, -1e-3, 1e-3 },
        { "sin", VectorMath::sin4, [] (double x) { return std::sin (x); }, 0.0, 3.2 },
        { "sin of tiny angles", VectorMath::sin4, [] (double x) { return std::sin (x); }, 1e-9, 1e-4 },
        { "sin, wide", VectorMath::sin4, [] (double x) { return std::sin (x); }, -100.0, 100.0 },
        { "cos", VectorMath::cos4, [] (double x) { return std::cos (x); }, 0.0, 3.2 },
        { "cos near pi/2", VectorMath::cos4, [] (double x) { return std::cos (x); }, 1.5707963267, 1.5707963269 },
        { "cos, wide", VectorMath::cos4, [] (double x) { return std::cos (x); }, -100.0, 100.0 },
    };

    for (const auto& c : cases)
        EXPECT_LT (maxRelativeError (c.ours, c.reference, c.from, c.to, 400000), 1e-15) << c.name;
}
