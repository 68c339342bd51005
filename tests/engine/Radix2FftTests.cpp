/*
 * Checks the radix-2 FFT against a long-double direct DFT, a forward-then-inverse round trip,
 * impulse and constant inputs, and the twice-unscaled-inverse identity, for sizes from 1 to 65536.
 * Each parameterized test runs twice: once on the butterflies that prepare picks for this CPU, and
 * once with AVX2 forced off through the access struct. Both paths are held to the same tolerances.
 * A last test checks that preparing again for a smaller size rebuilds the tables.
 */
#include "engine/Radix2Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

// Lets the tests run the portable butterflies on a machine that would pick the AVX2 ones.
struct Radix2FftTestAccess
{
    // Writes the private flag directly; the tests only ever clear it, so the portable butterflies
    // run whatever the CPU supports.
    static void setAvx2 (Radix2Fft& fft, bool enabled) { fft.useAvx2 = enabled; }
};

namespace
{
    using Complex = Radix2Fft::Complex;

    // Seeded, so a given seed yields the same signal on every run, with real and imaginary parts
    // uniform in [-1, 1).
    std::vector<Complex> randomSignal (int n, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<double> dist (-1.0, 1.0);
        std::vector<Complex> x ((size_t) n);
        for (auto& v : x)
            v = { dist (rng), dist (rng) };
        return x;
    }

    /** Bin k of the DFT, summed in long double with exactly reduced angles. */
    Complex directDft (const std::vector<Complex>& x, int k)
    {
        const auto n = (long long) x.size();
        long double re = 0, im = 0;
        for (long long i = 0; i < n; ++i)
        {
            // Reducing k*i mod n before scaling keeps the angle within one turn, so cos and sin
            // never see large arguments; e.g. n = 8, k = 3, i = 5 gives phase 7, angle -7pi/4.
            const long long phase = (k * i) % n;
            const long double angle = -2.0L * 3.141592653589793238462643383279L * (long double) phase / (long double) n;
            const long double c = std::cos (angle), s = std::sin (angle);
            re += c * x[(size_t) i].real() - s * x[(size_t) i].imag();
            im += c * x[(size_t) i].imag() + s * x[(size_t) i].real();
        }
        return { (double) re, (double) im };
    }

    double maxAbs (const std::vector<Complex>& x)
    {
        double m = 0;
        for (auto v : x)
            m = std::max (m, std::abs (v));
        return m;
    }

    /** Both butterfly paths: the one chosen for this CPU and the portable one. */
    class Radix2FftPaths : public ::testing::TestWithParam<bool>
    {
    protected:
        // GetParam true keeps the path prepare chose; false clears the AVX2 flag after prepare, so
        // the portable path runs on the returned copy.
        Radix2Fft make (int n)
        {
            Radix2Fft fft;
            fft.prepare (n);
            if (! GetParam())
                Radix2FftTestAccess::setAvx2 (fft, false);
            return fft;
        }
    };
}

TEST_P (Radix2FftPaths, ForwardMatchesDirectDftFromOneToSixtyFiveThousandPoints)
{
    for (int n : { 1, 2, 4, 8, 16, 32, 256, 2048, 65536 })
    {
        SCOPED_TRACE (n);
        const auto x = randomSignal (n, (unsigned) n);
        auto y = x;
        make (n).perform (y.data());

        // Every bin of the small sizes; a spread of bins for the large ones.
        std::vector<int> bins;
        if (n <= 256)
            for (int k = 0; k < n; ++k)
                bins.push_back (k);
        else
            bins = { 0, 1, 2, 3, 777, n / 4, n / 2 - 1, n / 2, n / 2 + 5, n - 1 };

        // Rounding grows with log2 N stages on bins of size about sqrt N.
        const double tolerance = 1e-14 * std::log2 ((double) n + 1) * std::sqrt ((double) n) * maxAbs (x) + 1e-15;
        // For n = 65536 the bound is about 1e-14 * 16 * 256, roughly 4.1e-11 times the largest
        // input magnitude (at most sqrt 2).
        for (int k : bins)
            EXPECT_LT (std::abs (y[(size_t) k] - directDft (x, k)), tolerance) << "bin " << k;
    }
}

TEST_P (Radix2FftPaths, InverseOfForwardReturnsTheInput)
{
    for (int n : { 1, 2, 4, 8, 64, 512, 4096, 32768, 65536 })
    {
        SCOPED_TRACE (n);
        const auto x = randomSignal (n, 7u + (unsigned) n);
        auto y = x;
        const auto fft = make (n);
        fft.perform (y.data());
        fft.performInverse (y.data());

        double worst = 0;
        for (size_t i = 0; i < x.size(); ++i)
            worst = std::max (worst, std::abs (y[i] - x[i]));
        // The round trip is compared with x itself, so performInverse must include the 1/n
        // scaling; for n = 65536 the bound is about 1.6e-13.
        EXPECT_LT (worst, 1e-14 * std::log2 ((double) n + 1) + 1e-15);
    }
}

TEST_P (Radix2FftPaths, ImpulseGivesOnesAndConstantGivesNAtBinZero)
{
    for (int n : { 1, 2, 4, 16, 1024 })
    {
        SCOPED_TRACE (n);
        const auto fft = make (n);

        std::vector<Complex> impulse ((size_t) n);
        // An impulse transforms to 1 in every bin, and a constant transforms to n at bin 0 and 0
        // elsewhere: exact answers that need no reference DFT.
        impulse[0] = 1.0;
        fft.perform (impulse.data());
        for (auto v : impulse)
            EXPECT_LT (std::abs (v - Complex (1.0)), 1e-15);

        std::vector<Complex> constant ((size_t) n, Complex (1.0));
        fft.perform (constant.data());
        EXPECT_LT (std::abs (constant[0] - Complex ((double) n)), 1e-12);
        for (size_t k = 1; k < constant.size(); ++k)
            EXPECT_LT (std::abs (constant[k]), 1e-12);
    }
}

TEST_P (Radix2FftPaths, UnscaledInverseTwiceGivesNTimesTheTimeReversedInput)
{
    for (int n : { 1, 2, 8, 256, 8192 })
    {
        SCOPED_TRACE (n);
        const auto x = randomSignal (n, 99u);
        auto y = x;
        const auto fft = make (n);
        // Passing true runs the unscaled inverse. Doing it twice gives n times x read backwards,
        // y[i] = n * x[(n - i) mod n]; e.g. for n = 8, y[3] should be 8 * x[5].
        fft.perform (y.data(), true);
        fft.perform (y.data(), true);

        double worst = 0;
        for (int i = 0; i < n; ++i)
            worst = std::max (worst, std::abs (y[(size_t) i] - (double) n * x[(size_t) ((n - i) % n)]));
        EXPECT_LT (worst, 1e-13 * n);
    }
}

// Parameter true is named FastestForThisCpu and false Sse2 in the generated test names.
INSTANTIATE_TEST_SUITE_P (Radix2Fft, Radix2FftPaths, ::testing::Values (true, false),
                          [] (const auto& paramInfo) { return paramInfo.param ? std::string ("FastestForThisCpu") : std::string ("Sse2"); });

TEST (Radix2Fft, PreparingAgainForAnotherSizeRebuildsTheTables)
{
    Radix2Fft fft;
    // Shrinking from 4096 to 64 must leave the size and three sampled bins matching the direct
    // DFT, so the second prepare's tables are the ones in use.
    fft.prepare (4096);
    fft.prepare (64);
    EXPECT_EQ (fft.getSize(), 64);

    const auto x = randomSignal (64, 3u);
    auto y = x;
    fft.perform (y.data());
    for (int k : { 0, 5, 63 })
        EXPECT_LT (std::abs (y[(size_t) k] - directDft (x, k)), 1e-12);
}
