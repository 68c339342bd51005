#include <gtest/gtest.h>

#include "engine/LevelMatch.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    /** Gain in dB of a K-weighting filter at a frequency, measured with a sine. */
    double measuredGainDb (LevelMatch::KWeightingFilter filter, double frequency, double fs)
    {
        filter.reset();
        const int settle = int (fs), measure = int (fs / 2);
        double inPower = 0.0, outPower = 0.0;

        for (int i = 0; i < settle + measure; ++i)
        {
            const double x = std::sin (2.0 * pi * frequency * i / fs);
            const double y = filter.process (x);

            if (i >= settle)
            {
                inPower += x * x;
                outPower += y * y;
            }
        }

        return 10.0 * std::log10 (outPower / inPower);
    }

    /** Feeds the level match a noise whose equalised copy is the dry signal
        times wetFactor, for a number of seconds; returns the last gain. */
    double feed (LevelMatch& match, double fs, double seconds, double wetFactor, bool enabled,
                 int channels = 2, double amplitude = 0.3, std::vector<double>* gains = nullptr)
    {
        static std::mt19937 rng (3);
        std::normal_distribution<double> dist (0.0, amplitude);
        double g = 1.0;

        for (int i = 0; i < int (seconds * fs); ++i)
        {
            const double dry[2] = { amplitude > 0.0 ? dist (rng) : 0.0, amplitude > 0.0 ? dist (rng) : 0.0 };
            const double wet[2] = { dry[0] * wetFactor, dry[1] * wetFactor };
            g = match.process (dry, wet, channels, enabled);

            if (gains != nullptr)
                gains->push_back (g);
        }

        return g;
    }
}

TEST (LevelMatch, KWeightingAt48kHzIsThePublishedFilter)
{
    LevelMatch match;
    match.prepare (48000.0);
    const auto& f = match.getFilter (0);

    // ITU-R BS.1770, the 48 kHz coefficients.
    const double stage1[5] = { 1.53512485958697, -2.69169618940638, 1.19839281085285,
                               -1.69065929318241, 0.73248077421585 };
    const double stage2[5] = { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };

    for (int k = 0; k < 5; ++k)
    {
        EXPECT_NEAR (f.stage1[k], stage1[k], 1e-10) << k;
        EXPECT_NEAR (f.stage2[k], stage2[k], 1e-10) << k;
    }

    for (int i = 1; i < 4; ++i)
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ (match.getFilter (i).stage1[k], f.stage1[k]);
}

TEST (LevelMatch, KWeightingHasTheSameShapeAtEveryRate)
{
    LevelMatch reference;
    reference.prepare (48000.0);
    const double reference997 = measuredGainDb (reference.getFilter (0), 997.0, 48000.0);

    // The familiar +0.691 dB at 997 Hz (the offset of LKFS against the plain RMS).
    EXPECT_NEAR (reference997, 0.691, 0.005);

    for (double fs : { 44100.0, 88200.0, 96000.0, 192000.0 })
    {
        LevelMatch match;
        match.prepare (fs);
        const double at997 = measuredGainDb (match.getFilter (0), 997.0, fs);

        // The curve is defined in analog frequency, so its shape is the same at
        // every rate, up to the bilinear warping near the top of the 48 kHz band.
        // (The high-pass numerator is left unnormalised, which adds a small
        // rate-dependent broadband gain; it meters both signals alike and so
        // cancels in the ratio.)
        for (double f : { 20.0, 40.0, 100.0, 400.0, 1681.0, 4000.0, 8000.0 })
            EXPECT_NEAR (measuredGainDb (match.getFilter (0), f, fs) - at997,
                         measuredGainDb (reference.getFilter (0), f, 48000.0) - reference997, f < 5000.0 ? 0.02 : 0.1)
                << "fs " << fs << " at " << f;

        EXPECT_NEAR (at997, reference997, 0.05) << fs;
    }
}

TEST (LevelMatch, FlatEqualiserKeepsTheGainAtExactlyOne)
{
    LevelMatch match;
    match.prepare (48000.0);
    std::vector<double> gains;
    feed (match, 48000.0, 2.0, 1.0, true, 2, 0.3, &gains);

    for (double g : gains)
        ASSERT_EQ (g, 1.0);

    EXPECT_EQ (match.gainDb, 0.0);
}

TEST (LevelMatch, CompensationSettlesOppositeToABroadBoostOrCut)
{
    struct Case { double wetDb; double expectedDb; };
    const Case cases[] = { { 6.0, -6.0 }, { -6.0, 6.0 }, { 3.0, -3.0 }, { 20.0, -12.0 }, { -20.0, 12.0 } };

    for (double fs : { 48000.0, 44100.0 })
    {
        for (const auto& c : cases)
        {
            LevelMatch match;
            match.prepare (fs);
            const double g = feed (match, fs, 4.0, std::pow (10.0, c.wetDb / 20.0), true);
            EXPECT_NEAR (match.gainDb, c.expectedDb, 0.01) << c.wetDb << " dB at " << fs;
            EXPECT_NEAR (g, std::pow (10.0, match.gainDb / 20.0), 1e-4);
        }
    }
}

TEST (LevelMatch, CompensationGlidesWithA400msTimeConstant)
{
    for (double fs : { 48000.0, 44100.0 })
    {
        LevelMatch match;
        match.prepare (fs);
        feed (match, fs, 4.0, 0.5, true);
        const double settled = match.gainDb;
        ASSERT_NEAR (settled, 6.02, 0.01);

        // Switched off, the target is 0 dB and the meters no longer matter:
        // after 0.4 s of 32-sample updates, 1/e of the way is left.
        const int updates = int (std::lround (0.4 * fs / 32.0));
        feed (match, fs, updates * 32.0 / fs, 0.5, false);
        EXPECT_NEAR (match.gainDb / settled, std::exp (-updates * 32.0 / (0.4 * fs)), 1e-9) << fs;
        EXPECT_NEAR (match.gainDb / settled, std::exp (-1.0), 2e-3) << fs;
    }
}

TEST (LevelMatch, NewGainIsReachedByA32SampleLinearRamp)
{
    constexpr double fs = 48000.0;
    LevelMatch match;
    match.prepare (fs);
    std::vector<double> gains;
    feed (match, fs, 0.5, 2.0, true, 2, 0.3, &gains);

    // Updates fall on samples 0, 32, 64, ...; within each group of 32 the gain
    // moves by equal steps and ends on the new gain.
    for (size_t start = 32; start + 32 < gains.size(); start += 32)
    {
        const double step = (gains[start + 31] - gains[start - 1]) / 32.0;

        for (size_t j = 0; j < 32; ++j)
            ASSERT_NEAR (gains[start + j] - gains[start + j - 1], step, 1e-14) << start + j;
    }
}

TEST (LevelMatch, SilenceHoldsTheGain)
{
    constexpr double fs = 48000.0;
    LevelMatch match;
    match.prepare (fs);
    feed (match, fs, 8.0, 2.0, true);
    const double settled = match.gainDb;
    ASSERT_NEAR (settled, -6.02, 0.02);

    feed (match, fs, 20.0, 2.0, true, 2, 0.0);   // both meters decay, then fall below their floors
    EXPECT_NEAR (match.gainDb, settled, 0.01);
}

TEST (LevelMatch, SwitchingOffReturnsToExactlyUnityAndRest)
{
    constexpr double fs = 48000.0;
    LevelMatch match;
    match.prepare (fs);
    EXPECT_TRUE (match.isAtRest());
    feed (match, fs, 5.0, 0.5, true);
    EXPECT_GT (match.gainDb, 5.0);
    EXPECT_FALSE (match.isAtRest());

    feed (match, fs, 5.0, 0.5, false);
    EXPECT_EQ (match.gainDb, 0.0);
    EXPECT_TRUE (match.isAtRest());

    std::vector<double> gains;
    feed (match, fs, 0.1, 0.5, false, 2, 0.3, &gains);

    for (double g : gains)
        ASSERT_EQ (g, 1.0);
}

TEST (LevelMatch, MonoReadsOnlyTheFirstChannel)
{
    constexpr double fs = 48000.0;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    LevelMatch withJunk, withZeros;
    withJunk.prepare (fs);
    withZeros.prepare (fs);
    std::mt19937 rng (9);
    std::normal_distribution<double> dist (0.0, 0.2);

    for (int i = 0; i < 48000; ++i)
    {
        const double x = dist (rng);
        const double junkDry[2] = { x, nan }, junkWet[2] = { 2.0 * x, nan };
        const double zeroDry[2] = { x, 0.0 }, zeroWet[2] = { 2.0 * x, 0.0 };
        ASSERT_EQ (withJunk.process (junkDry, junkWet, 1, true), withZeros.process (zeroDry, zeroWet, 1, true));
    }

    EXPECT_LT (withJunk.gainDb, -1.0);

    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (withJunk.getFilter (1).state[k], 0.0);
        EXPECT_EQ (withJunk.getFilter (3).state[k], 0.0);
    }
}

TEST (LevelMatch, BlockProcessGivesExactlyThePerSampleGainsAndStates)
{
    // A stretch of signal: its length, LEVEL MATCH on or off, the dry noise's
    // amplitude and the factor between the equalised and the dry signal.
    struct Segment { int length; bool enabled; double amplitude; double wetFactor; };
    struct Scenario { const char* name; std::vector<Segment> segments; };

    const Scenario scenarios[] = {
        { "on",                 { { 72000, true, 0.3, 2.0 }, { 48000, true, 0.3, 0.5 } } },
        { "off",                { { 24000, false, 0.3, 2.0 } } },
        { "off, then on",       { { 1001, false, 0.3, 2.0 }, { 40000, true, 0.3, 2.0 } } },
        { "switching mid-block", { { 33600, true, 0.3, 2.0 }, { 12345, false, 0.3, 2.0 }, { 24000, true, 0.2, 0.5 },
                                   { 777, false, 0.2, 0.5 }, { 1001, true, 0.2, 0.5 }, { 30000, false, 0.2, 0.5 } } },
        { "silence, then signal", { { 24000, true, 0.0, 1.0 }, { 48000, true, 0.3, 0.7 }, { 60000, true, 0.0, 0.7 },
                                    { 20000, true, 0.3, 1.5 } } },
    };

    // Block lengths cycled through: updates and switches fall anywhere in a
    // block, and some blocks are longer than what the meters trace at a time.
    const int blockLengths[] = { 1, 5, 31, 32, 33, 64, 256, 300, 97, 3, 700 };

    for (const bool avx2 : { true, false })
    {
        for (const int channels : { 1, 2 })
        {
            for (const auto& scenario : scenarios)
            {
                SCOPED_TRACE (testing::Message() << scenario.name << ", " << channels << " channel(s), "
                                                 << (avx2 ? "AVX2" : "SSE2"));
                LevelMatch perSample, block;
                perSample.prepare (48000.0);
                block.prepare (48000.0);
                block.setAvx2Allowed (avx2);

                if (avx2 && ! block.usesAvx2())
                    std::cout << "No AVX2 here: the AVX2 rows run the SSE2 path" << std::endl;

                std::mt19937 rng (11);
                std::normal_distribution<double> noise (0.0, 1.0);
                size_t next = 0;
                int position = 0;

                for (const auto& segment : scenario.segments)
                {
                    std::vector<double> dry[2], wet[2];

                    for (auto* signal : { dry, wet })
                        for (int c = 0; c < 2; ++c)
                            signal[c].resize ((size_t) segment.length);

                    for (int i = 0; i < segment.length; ++i)
                    {
                        for (int c = 0; c < 2; ++c)
                        {
                            dry[c][(size_t) i] = segment.amplitude * noise (rng);
                            wet[c][(size_t) i] = segment.wetFactor * dry[c][(size_t) i] + 0.1 * segment.amplitude * noise (rng);
                        }
                    }

                    std::vector<double> gains ((size_t) segment.length);

                    for (int offset = 0; offset < segment.length;)
                    {
                        const int n = std::min (blockLengths[next++ % std::size (blockLengths)], segment.length - offset);
                        const auto at = [&] (const std::vector<double>& v) { return v.data() + offset; };
                        block.process (at (dry[0]), channels == 2 ? at (dry[1]) : nullptr,
                                       at (wet[0]), channels == 2 ? at (wet[1]) : nullptr,
                                       gains.data() + offset, n, channels, segment.enabled);
                        offset += n;
                    }

                    for (int i = 0; i < segment.length; ++i)
                    {
                        // The second values are junk in mono: the per-sample code must ignore them too.
                        const double junk = std::numeric_limits<double>::quiet_NaN();
                        const double d[2] = { dry[0][(size_t) i], channels == 2 ? dry[1][(size_t) i] : junk };
                        const double w[2] = { wet[0][(size_t) i], channels == 2 ? wet[1][(size_t) i] : junk };
                        const double expected = perSample.process (d, w, channels, segment.enabled);
                        ASSERT_EQ (gains[(size_t) i], expected) << "sample " << position + i;
                    }

                    position += segment.length;
                    ASSERT_EQ (block.gainDb, perSample.gainDb) << "after sample " << position;
                    ASSERT_EQ (block.isAtRest(), perSample.isAtRest()) << "after sample " << position;

                    for (int f = 0; f < 4; ++f)
                        for (int k = 0; k < 4; ++k)
                            ASSERT_EQ (block.getFilter (f).state[k], perSample.getFilter (f).state[k]) << "filter " << f;
                }

                // The case reached what it is there for: a gain that moved, or none.
                if (scenario.segments.size() > 1 || scenario.segments[0].enabled)
                {
                    EXPECT_NE (perSample.gainDb, 0.0);
                }
            }
        }
    }
}
