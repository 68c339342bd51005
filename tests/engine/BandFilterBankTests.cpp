#include <gtest/gtest.h>

#include "engine/BandFilterBank.h"
#include "engine/BandFilterDesign.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    BandParams makeBand (int type, double frequency, double gainDb, double q, int channel = ChannelMode::stereo,
                         int slope = 24, bool enabled = true)
    {
        BandParams b;
        b.enabled = enabled;
        b.type = type;
        b.frequency = frequency;
        b.gainDb = gainDb;
        b.q = q;
        b.slopeDbPerOct = slope;
        b.channel = channel;
        return b;
    }

    BandSnapshot snapshotWith (std::initializer_list<std::pair<int, BandParams>> bands)
    {
        BandSnapshot s;

        for (const auto& [index, band] : bands)
            s.bands[index] = band;

        return s;
    }

    /** The cascade the bank designs for a band at rest: it stores frequency
        and Q as logarithms. */
    BiquadCascade designedAtRest (BandParams band, double sampleRate)
    {
        band.frequency = std::exp (std::log (band.frequency));
        band.q = std::exp (std::log (band.getClampedQ()));
        return designBandFilter (band, sampleRate);
    }

    /** One channel of a cascade, run plainly sample by sample. */
    struct ReferenceFilter
    {
        explicit ReferenceFilter (const BiquadCascade& c) : cascade (c) {}

        double process (double x)
        {
            for (int k = 0; k < cascade.numSections; ++k)
            {
                const auto& c = cascade.sections[k];
                const double y = c.b0 * x + s[k][0];
                s[k][0] = c.b1 * x - c.a1 * y + s[k][1];
                s[k][1] = c.b2 * x - c.a2 * y;
                x = y;
            }

            return x;
        }

        BiquadCascade cascade;
        double s[4][2] {};
    };

    std::vector<double> noise (int length, unsigned seed, double amplitude = 0.5)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<double> dist (-amplitude, amplitude);
        std::vector<double> v (static_cast<size_t> (length));

        for (auto& x : v)
            x = dist (rng);

        return v;
    }

    std::vector<double> sine (int length, double frequency, double amplitude, double sampleRate)
    {
        std::vector<double> v (static_cast<size_t> (length));

        for (int i = 0; i < length; ++i)
            v[size_t (i)] = amplitude * std::sin (2.0 * pi * frequency * i / sampleRate);

        return v;
    }

    /** Runs the bank over whole buffers in blocks of blockSize, calling
        setBands with the snapshot before every block. */
    void runInBlocks (BandFilterBank& bank, const BandSnapshot& snapshot, std::vector<double>& left,
                      std::vector<double>* right, int blockSize, int begin = 0, int end = -1)
    {
        if (end < 0)
            end = int (left.size());

        for (int start = begin; start < end; start += blockSize)
        {
            const int n = std::min (blockSize, end - start);
            bank.setBands (snapshot);
            bank.run (left.data() + start, right != nullptr ? right->data() + start : nullptr, n);
        }
    }

    double maxAbsDifference (const std::vector<double>& a, const std::vector<double>& b, int from = 0, int to = -1)
    {
        if (to < 0)
            to = int (a.size());

        double m = 0.0;

        for (int i = from; i < to; ++i)
            m = std::max (m, std::abs (a[size_t (i)] - b[size_t (i)]));

        return m;
    }

    const char* channelName (int channel)
    {
        static const char* names[] = { "stereo", "mid", "side", "left", "right" };
        return names[channel];
    }
}

//==============================================================================
TEST (BandFilterBank, SteadyOutputIsTheDesignedCascadeForEveryChannelMode)
{
    constexpr double fs = 48000.0;
    constexpr int length = 3000;
    const BandParams types[] = { makeBand (FilterType::bell, 700.0, 9.0, 1.5),
                                 makeBand (FilterType::highShelf, 3000.0, -7.0, 0.8),
                                 makeBand (FilterType::lowCut, 200.0, 0.0, 1.0, 0, 18),
                                 makeBand (FilterType::highCut, 5000.0, 0.0, 1.0, 0, 48),
                                 makeBand (FilterType::notch, 1000.0, 0.0, 3.0) };

    for (auto band : types)
    {
        for (int channel = 0; channel < ChannelMode::count; ++channel)
        {
            band.channel = channel;
            BandFilterBank bank;
            bank.prepare (fs);
            auto left = noise (length, 1), right = noise (length, 2);
            const auto inLeft = left, inRight = right;
            runInBlocks (bank, snapshotWith ({ { 5, band } }), left, &right, 100);

            ReferenceFilter f0 (designedAtRest (band, fs)), f1 (designedAtRest (band, fs));
            std::vector<double> expectedLeft (static_cast<size_t> (length)), expectedRight (static_cast<size_t> (length));

            for (size_t i = 0; i < size_t (length); ++i)
            {
                const double l = inLeft[i], r = inRight[i];
                const double m = (l + r) / 2.0, s = (l - r) / 2.0;

                switch (channel)
                {
                    case ChannelMode::stereo: expectedLeft[i] = f0.process (l); expectedRight[i] = f1.process (r); break;
                    case ChannelMode::mid:    { const double mf = f0.process (m); expectedLeft[i] = mf + s; expectedRight[i] = mf - s; break; }
                    case ChannelMode::side:   { const double sf = f1.process (s); expectedLeft[i] = m + sf; expectedRight[i] = m - sf; break; }
                    case ChannelMode::left:   expectedLeft[i] = f0.process (l); expectedRight[i] = r; break;
                    case ChannelMode::right:  expectedLeft[i] = l; expectedRight[i] = f1.process (r); break;
                    default: break;
                }
            }

            EXPECT_LT (maxAbsDifference (left, expectedLeft), 1e-12) << "type " << band.type << " " << channelName (channel);
            EXPECT_LT (maxAbsDifference (right, expectedRight), 1e-12) << "type " << band.type << " " << channelName (channel);
        }
    }
}

TEST (BandFilterBank, MonoInputSkipsSideBandsAndRunsEveryOtherBandOnTheOneChannel)
{
    constexpr double fs = 44100.0;
    const auto band = makeBand (FilterType::bell, 500.0, 8.0, 2.0);

    for (int channel = 0; channel < ChannelMode::count; ++channel)
    {
        auto b = band;
        b.channel = channel;
        BandFilterBank bank;
        bank.prepare (fs);
        auto mono = noise (1000, 3);
        const auto input = mono;
        runInBlocks (bank, snapshotWith ({ { 0, b } }), mono, nullptr, 64);

        ReferenceFilter f (designedAtRest (b, fs));
        std::vector<double> expected (input.size());

        for (size_t i = 0; i < input.size(); ++i)
            expected[i] = channel == ChannelMode::side ? input[i] : f.process (input[i]);

        EXPECT_LT (maxAbsDifference (mono, expected), 1e-12) << channelName (channel);
    }
}

// However many sections run and however the blocks fall, each section computes
// exactly the plain recursion: the bank's pipelined and vectorised passes must
// agree with it to the bit, in stereo and in mono. Section counts 1..13 cover
// full groups and every remainder; short blocks leave the pipeline ragged.
TEST (BandFilterBank, EverySectionCountRunsExactlyThePlainRecursion)
{
    constexpr double fs = 48000.0;
    constexpr int length = 1500;

    // Bells (one section each) and 36 dB/oct cuts (three sections each).
    struct Case { int bells; int cuts; };
    const Case cases[] = { { 1, 0 }, { 2, 0 }, { 3, 0 }, { 0, 1 }, { 1, 1 }, { 2, 1 }, { 3, 1 }, { 5, 1 },
                           { 6, 1 }, { 7, 1 }, { 6, 2 }, { 7, 2 }, { 10, 1 } };
    const int blockSizes[] = { 1, 7, 16, 100, 300 };

    for (const auto& c : cases)
    {
        BandSnapshot snapshot;
        int index = 0;

        for (int k = 0; k < c.bells; ++k, ++index)
            snapshot.bands[index] = makeBand (FilterType::bell, 60.0 * std::pow (1.6, k), k % 2 == 0 ? 7.0 : -5.0, 0.8 + 0.3 * k);

        for (int k = 0; k < c.cuts; ++k, ++index)
            snapshot.bands[index] = makeBand (k % 2 == 0 ? FilterType::lowCut : FilterType::highCut, k % 2 == 0 ? 40.0 : 12000.0,
                                              0.0, 1.0, ChannelMode::stereo, 36);

        for (const int blockSize : blockSizes)
        {
            for (const bool mono : { false, true })
            {
                BandFilterBank bank;
                bank.prepare (fs);
                auto left = noise (length, 11), right = noise (length, 12);
                const auto inLeft = left, inRight = right;
                runInBlocks (bank, snapshot, left, mono ? nullptr : &right, blockSize);

                // The bank's own coefficients: this is about running them.
                std::vector<ReferenceFilter> leftFilters, rightFilters;

                for (int b = 0; b < index; ++b)
                {
                    leftFilters.emplace_back (bank.getBand (b).currentStage.cascade);
                    rightFilters.emplace_back (bank.getBand (b).currentStage.cascade);
                }

                bool same = true;

                for (size_t i = 0; i < size_t (length) && same; ++i)
                {
                    double l = inLeft[i], r = inRight[i];

                    for (int b = 0; b < index; ++b)
                    {
                        l = leftFilters[size_t (b)].process (l);
                        r = rightFilters[size_t (b)].process (r);
                    }

                    same = left[i] == l && (mono || right[i] == r);
                    EXPECT_TRUE (same) << c.bells << " bells, " << c.cuts << " cuts, blocks of " << blockSize
                                       << (mono ? ", mono" : ", stereo") << ", sample " << i;
                }
            }
        }
    }
}

//==============================================================================
// While bands move, a block spans several smoothing steps at once, each with its
// own coefficients. Every sample must still meet exactly the coefficients (and
// run exactly the arithmetic) it meets when the bank is given one step's piece
// at a time: bells, shelves and cuts on every channel mode, gains passing through
// 0 dB (stages stopping and starting within a block), a structural change
// (crossfade), a non-finite input sample, mono and stereo, blocks shorter and
// longer than a step.
TEST (BandFilterBank, MovingBandsInLongBlocksMatchTheBankRunStepByStep)
{
    constexpr double fs = 48000.0;
    constexpr int length = 3000;

    auto snapshotAt = [] (int block, int blockSize)
    {
        BandSnapshot s;
        const double t = double (block * blockSize) / 1000.0;

        for (int b = 0; b < 12; ++b)
            s.bands[b] = makeBand (FilterType::bell, 50.0 * std::pow (1.7, b) * (1.0 + 0.3 * std::sin (t + b)),
                                   (b % 3 == 0 ? 0.0 : 8.0) * std::sin (2.0 * t + b), 0.7 + 0.2 * b, b % 5);

        s.bands[12] = makeBand (FilterType::lowShelf, 200.0 * (1.0 + 0.5 * std::sin (t)), 5.0, 0.8, ChannelMode::mid);
        s.bands[13] = makeBand (FilterType::highCut, 9000.0 * (1.0 + 0.2 * std::cos (t)), 0.0, 1.0, ChannelMode::stereo, 30);
        s.bands[14] = makeBand (FilterType::lowCut, 60.0 * (1.0 + 0.2 * std::cos (t)), 0.0, 1.0, ChannelMode::side, 18);

        // A structural change part of the way through.
        if (block * blockSize > length / 2)
            s.bands[14].type = FilterType::notch;

        return s;
    };

    // A non-finite sample inside a long block: the states clear at the end of
    // its step, inside the block, and the bank plays on with the rest of the
    // block. With blocks of 64 (four steps) and 256 the sample falls in each
    // of a block's steps, the last two included.
    struct Case { int blockSize, badSample; };
    const Case cases[] = { { 7, 1234 }, { 40, 1234 }, { 64, 964 }, { 64, 980 }, { 64, 1004 }, { 64, 1010 },
                           { 256, 1000 }, { 256, 1234 }, { 300, 1234 } };

    for (const auto [blockSize, badSample] : cases)
    {
        for (const bool mono : { false, true })
        {
            BandFilterBank bank, reference;
            bank.prepare (fs);
            reference.prepare (fs);
            auto left = noise (length, 21), right = noise (length, 22);
            left[(size_t) badSample] = std::numeric_limits<double>::quiet_NaN();
            auto refLeft = left, refRight = right;

            for (int start = 0, block = 0; start < length; start += blockSize, ++block)
            {
                const int n = std::min (blockSize, length - start);
                const auto snapshot = snapshotAt (block, blockSize);
                bank.setBands (snapshot);
                bank.run (left.data() + start, mono ? nullptr : right.data() + start, n);

                reference.setBands (snapshot);

                for (int i = start, piece = 0; i < start + n; i += piece)
                {
                    piece = std::min (start + n - i, BandFilterBank::stepSize - reference.stepPosition);
                    reference.run (refLeft.data() + i, mono ? nullptr : refRight.data() + i, piece);
                }
            }

            EXPECT_EQ (maxAbsDifference (left, refLeft), 0.0) << "blocks of " << blockSize << ", bad sample at " << badSample
                                                              << (mono ? ", mono" : ", stereo");

            if (! mono)
            {
                EXPECT_EQ (maxAbsDifference (right, refRight), 0.0) << "blocks of " << blockSize << ", bad sample at " << badSample;
            }
        }
    }
}

//==============================================================================
// Moving bells keep what their design takes from Q and gain alone while those
// rest: once the bells come to rest after each change (of frequency, Q, gain,
// or gain sign), their coefficients must be the design of where they rest.
TEST (BandFilterBank, MovingBellsComeToRestOnTheirDesignAfterEveryKindOfChange)
{
    constexpr double fs = 48000.0;
    struct Target { double frequency, gainDb, q; };
    const Target targets[] = { { 100.0, 6.0, 1.0 }, { 3000.0, 6.0, 1.0 }, { 3000.0, 6.0, 8.0 }, { 3000.0, -6.0, 8.0 },
                               { 3000.0, -15.0, 8.0 }, { 200.0, 3.0, 0.3 }, { 200.0, 3.0, 0.3 } };

    BandFilterBank bank;
    bank.prepare (fs);
    std::vector<double> left (4096, 0.0), right (4096, 0.0);

    for (const auto& t : targets)
    {
        BandSnapshot snapshot;

        // Eight bells, so that they are designed four at a time.
        for (int b = 0; b < 8; ++b)
            snapshot.bands[b] = makeBand (FilterType::bell, t.frequency * (1.0 + 0.1 * b), t.gainDb, t.q * (1.0 + 0.05 * b));

        for (int block = 0; block < 16; ++block)
            runInBlocks (bank, snapshot, left, &right, 4096);

        for (int b = 0; b < 8; ++b)
        {
            const auto expected = designedAtRest (snapshot.bands[b], fs);
            const auto& got = bank.getBand (b).currentStage.cascade;
            ASSERT_EQ (got.numSections, expected.numSections);
            const auto& e = expected.sections[0];
            const auto& g = got.sections[0];
            const double scale = std::max ({ std::abs (e.b0), std::abs (e.b1), std::abs (e.b2), std::abs (e.a1), std::abs (e.a2) });
            const double error = std::max ({ std::abs (g.b0 - e.b0), std::abs (g.b1 - e.b1), std::abs (g.b2 - e.b2),
                                             std::abs (g.a1 - e.a1), std::abs (g.a2 - e.a2) });
            EXPECT_LT (error, 1e-12 * scale) << "band " << b << " at " << t.frequency << " Hz, " << t.gainDb << " dB, Q " << t.q;
        }
    }
}

// A band that becomes a bell and then moves must run as the bell's one
// section, whether it became one by a change of structure or on a snap (as
// after a switch of mode): a four-section cut's sections must not linger.
TEST (BandFilterBank, CutThatBecomesAMovingBellKeepsOnlyTheBellsSection)
{
    constexpr double fs = 48000.0;

    for (const bool snap : { false, true })
    {
        BandFilterBank bank;
        bank.prepare (fs);
        std::vector<double> left (256, 0.0), right (256, 0.0);
        const auto cut = snapshotWith ({ { 0, makeBand (FilterType::highCut, 5000.0, 0.0, 1.0, ChannelMode::stereo, 48) } });
        runInBlocks (bank, cut, left, &right, 256);
        ASSERT_EQ (bank.getBand (0).currentStage.cascade.numSections, 4);

        bank.snapNext = snap;

        for (int block = 0; block < 40; ++block)
        {
            const auto bell = makeBand (FilterType::bell, 1000.0 * (1.0 + 0.1 * (block % 5)), 6.0, 1.0);
            runInBlocks (bank, snapshotWith ({ { 0, bell } }), left, &right, 256);
        }

        const auto& cascade = bank.getBand (0).currentStage.cascade;
        EXPECT_EQ (cascade.numSections, 1) << (snap ? "on a snap" : "by a change of structure");

        for (int s = 1; s < BiquadCascade::maxSections; ++s)
        {
            const auto& section = cascade.sections[s];
            EXPECT_TRUE (section.b0 == 1.0 && section.b1 == 0.0 && section.b2 == 0.0 && section.a1 == 0.0 && section.a2 == 0.0)
                << "section " << s << (snap ? " on a snap" : " by a change of structure");
        }
    }
}

//==============================================================================
// A Stereo band runs in whatever representation the buffers hold. Its output
// must not depend on it: the bank must equal an earlier-bands bank followed by a
// bank holding only the Stereo band (which always runs on left/right), while Mid
// and Side bands before it enter and leave the active list and crossfade.
TEST (BandFilterBank, StereoBandIsUnaffectedByEarlierMidSideBandsComingAndGoing)
{
    constexpr double fs = 48000.0;
    constexpr int length = 48000;
    constexpr int block = 128;
    const auto stereoBell = makeBand (FilterType::bell, 1000.0, 12.0, 1.0);

    auto left = sine (length, 1000.0, 0.5, fs);
    std::vector<double> right (static_cast<size_t> (length), 0.0);
    auto serialLeft = left, serialRight = right;

    BandFilterBank bank, earlierOnly, stereoOnly;

    for (auto* b : { &bank, &earlierOnly, &stereoOnly })
        b->prepare (fs);

    for (int start = 0, blockIndex = 0; start < length; start += block, ++blockIndex)
    {
        // Every 30 blocks (80 ms) the earlier bands change: a Mid bell and a Side
        // notch go on and off, a Left cut comes and goes, and one band changes
        // its channel (a crossfade).
        const int phase = (blockIndex / 30) % 6;
        BandSnapshot earlier;
        earlier.bands[0] = makeBand (FilterType::bell, 300.0, 6.0, 1.0, ChannelMode::mid, 24, phase == 1 || phase == 2 || phase == 5);
        earlier.bands[1] = makeBand (FilterType::notch, 2000.0, 0.0, 2.0, phase >= 3 ? ChannelMode::side : ChannelMode::mid, 24, phase >= 2);
        earlier.bands[2] = makeBand (FilterType::lowCut, 50.0, 0.0, 1.0, ChannelMode::left, 12, phase == 4);

        auto full = earlier;
        full.bands[3] = stereoBell;
        BandSnapshot only;
        only.bands[3] = stereoBell;

        const int n = std::min (block, length - start);
        bank.setBands (full);
        bank.run (left.data() + start, right.data() + start, n);
        earlierOnly.setBands (earlier);
        earlierOnly.run (serialLeft.data() + start, serialRight.data() + start, n);
        stereoOnly.setBands (only);
        stereoOnly.run (serialLeft.data() + start, serialRight.data() + start, n);
    }

    EXPECT_LT (maxAbsDifference (left, serialLeft), 1e-9);
    EXPECT_LT (maxAbsDifference (right, serialRight), 1e-9);
}

//==============================================================================
class BandFilterBankTiming : public ::testing::TestWithParam<double> {};

TEST_P (BandFilterBankTiming, GainAndFrequencyGlideWithA20msTimeConstantOnThe16SampleGrid)
{
    const double fs = GetParam();
    const double perStep = std::exp (-16.0 / (0.02 * fs));

    for (int blockSize : { 5, 16, 256 })
    {
        BandFilterBank bank;
        bank.prepare (fs);
        auto start = makeBand (FilterType::bell, 100.0, 12.0, 1.0);
        auto target = makeBand (FilterType::bell, 10000.0, -6.0, 1.0);

        // Snap to the start, then move the grid off block boundaries.
        std::vector<double> buffer (4096, 0.0);
        runInBlocks (bank, snapshotWith ({ { 0, start } }), buffer, nullptr, 40, 0, 40);

        const auto& band = bank.getBand (0);
        int processed = 40;
        const int changeAt = processed;
        const auto snapshot = snapshotWith ({ { 0, target } });

        for (int b = 0; b < 40; ++b)
        {
            runInBlocks (bank, snapshot, buffer, nullptr, blockSize, 0, blockSize);
            processed += blockSize;

            // Steps fall on multiples of 16 processed samples, whatever the blocks.
            // A glide snaps to its target once within 0.001 dB (gain) or 1e-6 (log Hz).
            const int steps = (processed + 15) / 16 - (changeAt + 15) / 16;
            const double remaining = std::pow (perStep, steps);
            const double logSpan = std::log (100.0) - std::log (10000.0);
            const double gainRemaining = remaining * 18.0 < 0.001 ? 0.0 : remaining;
            const double frequencyRemaining = remaining * std::abs (logSpan) < 1e-6 ? 0.0 : remaining;

            EXPECT_NEAR ((band.currentGainDb - (-6.0)) / (12.0 - (-6.0)), gainRemaining, 1e-9)
                << "fs " << fs << " block " << blockSize << " after " << processed;
            EXPECT_NEAR ((band.currentLogFrequency - std::log (10000.0)) / logSpan, frequencyRemaining, 1e-9)
                << "fs " << fs << " block " << blockSize << " after " << processed;
        }
    }

    // After 20 ms of steps a glide has covered all but 1/e of its way.
    EXPECT_NEAR (std::pow (perStep, 0.02 * fs / 16.0), std::exp (-1.0), 1e-12);
}

TEST_P (BandFilterBankTiming, StructuralChangeCrossfadesOverExactly10ms)
{
    const double fs = GetParam();
    const int fadeLength = int (std::lround (0.01 * fs));
    constexpr int change = 1000, length = 3000, block = 100;
    const auto cut = makeBand (FilterType::lowCut, 2000.0, 0.0, 1.0, ChannelMode::stereo, 24);
    const auto cutOff = makeBand (FilterType::lowCut, 2000.0, 0.0, 1.0, ChannelMode::stereo, 24, false);

    struct Case { const char* name; BandParams from, to; };
    const Case cases[] = {
        { "cut switched on", cutOff, cut },
        { "cut switched off", cut, cutOff },
        { "bell becomes a notch elsewhere", makeBand (FilterType::bell, 500.0, 9.0, 1.0), makeBand (FilterType::notch, 3000.0, 0.0, 2.0) },
        { "slope changes", makeBand (FilterType::highCut, 800.0, 0.0, 1.0, ChannelMode::stereo, 12),
                           makeBand (FilterType::highCut, 800.0, 0.0, 1.0, ChannelMode::stereo, 48) },
        { "mid bell moves to the side", makeBand (FilterType::bell, 500.0, 9.0, 1.0, ChannelMode::mid),
                                        makeBand (FilterType::bell, 500.0, 9.0, 1.0, ChannelMode::side) },
    };

    const auto inLeft = noise (length, 7), inRight = noise (length, 8);

    for (const auto& c : cases)
    {
        // The band changing at `change`; the old band running on; the new band from rest at `change`.
        BandFilterBank bank, before, after;

        for (auto* b : { &bank, &before, &after })
            b->prepare (fs);

        auto left = inLeft, right = inRight, beforeLeft = inLeft, beforeRight = inRight;
        auto afterLeft = inLeft, afterRight = inRight;
        runInBlocks (bank, snapshotWith ({ { 0, c.from } }), left, &right, block, 0, change);
        runInBlocks (bank, snapshotWith ({ { 0, c.to } }), left, &right, block, change, length);
        runInBlocks (before, snapshotWith ({ { 0, c.from } }), beforeLeft, &beforeRight, block);
        runInBlocks (after, snapshotWith ({ { 0, c.to } }), afterLeft, &afterRight, block, change, length);

        EXPECT_EQ (maxAbsDifference (left, beforeLeft, 0, change), 0.0) << c.name;

        for (int n = 0; n < length - change; ++n)
        {
            const size_t i = size_t (change + n);
            const double weight = std::max (1.0 - n / (0.01 * fs), 0.0);   // of the old band
            ASSERT_NEAR (left[i], afterLeft[i] + weight * (beforeLeft[i] - afterLeft[i]), 1e-9)
                << c.name << ", fs " << fs << ", sample " << n << " of the fade";
            ASSERT_NEAR (right[i], afterRight[i] + weight * (beforeRight[i] - afterRight[i]), 1e-9)
                << c.name << ", fs " << fs << ", sample " << n << " of the fade";
        }

        // After exactly 10 ms only the new band plays.
        EXPECT_LT (maxAbsDifference (left, afterLeft, change + fadeLength + 1, length), 1e-12) << c.name;
        EXPECT_EQ (bank.getBand (0).crossfade, 0.0) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, BandFilterBankTiming, ::testing::Values (48000.0, 44100.0));

TEST (BandFilterBank, SmoothingStepsFollowProcessedSamplesAcrossBlocks)
{
    // A 10-sample block then a 10-sample block: the second step falls on the
    // 7th sample of the second block.
    BandFilterBank bank;
    bank.prepare (48000.0);
    std::vector<double> buffer (16, 0.0);
    bank.setBands (snapshotWith ({ { 0, makeBand (FilterType::bell, 1000.0, 6.0, 1.0) } }));
    bank.run (buffer.data(), nullptr, 10);

    bank.setBands (snapshotWith ({ { 0, makeBand (FilterType::bell, 1000.0, 0.5, 1.0) } }));
    bank.run (buffer.data(), nullptr, 6);
    EXPECT_EQ (bank.getBand (0).currentGainDb, 6.0);
    bank.run (buffer.data(), nullptr, 1);
    EXPECT_LT (bank.getBand (0).currentGainDb, 6.0);
    EXPECT_EQ (bank.stepPosition, 1);
}

TEST (BandFilterBank, SwitchedOffBellGlidesToZeroThenLeavesTheActiveList)
{
    constexpr double fs = 48000.0;
    BandFilterBank bank;
    bank.prepare (fs);
    auto bell = makeBand (FilterType::bell, 1000.0, 6.0, 1.0);
    std::vector<double> buffer (256, 0.0);
    runInBlocks (bank, snapshotWith ({ { 0, bell } }), buffer, nullptr, 256);
    EXPECT_EQ (bank.getActiveCount(), 1);

    bell.enabled = false;
    const auto off = snapshotWith ({ { 0, bell } });
    const double perStep = std::exp (-16.0 / (0.02 * fs));
    int steps = 0;
    double previous = 6.0;

    while (bank.getActiveCount() > 0 && steps < 10000)
    {
        runInBlocks (bank, off, buffer, nullptr, 16, 0, 16);
        ++steps;
        const double g = bank.getBand (0).currentGainDb;

        if (g != 0.0)
        {
            EXPECT_NEAR (g, previous * perStep, 1e-9);
        }

        previous = g;
    }

    // It stays a bell with its frequency while gliding, and is dropped exactly
    // when the glide has come within 0.001 dB of 0.
    EXPECT_EQ (bank.getBand (0).type, FilterType::bell);
    EXPECT_EQ (bank.getBand (0).currentGainDb, 0.0);
    EXPECT_EQ (steps, int (std::ceil (std::log (0.001 / 6.0) / std::log (perStep))));

    auto silent = noise (256, 11);
    const auto input = silent;
    runInBlocks (bank, off, silent, nullptr, 64);
    EXPECT_EQ (maxAbsDifference (silent, input), 0.0);

    // Switched back on, it glides up from 0 dB.
    bell.enabled = true;
    runInBlocks (bank, snapshotWith ({ { 0, bell } }), buffer, nullptr, 16, 0, 16);
    EXPECT_NEAR (bank.getBand (0).currentGainDb, 6.0 * (1.0 - perStep), 1e-9);
}

TEST (BandFilterBank, SecondStructuralChangeWaitsForTheRunningCrossfade)
{
    constexpr double fs = 48000.0;
    BandFilterBank bank;
    bank.prepare (fs);
    std::vector<double> buffer (480, 0.0);
    runInBlocks (bank, snapshotWith ({ { 0, makeBand (FilterType::bell, 1000.0, 6.0, 1.0) } }), buffer, nullptr, 64, 0, 64);

    const auto notch = snapshotWith ({ { 0, makeBand (FilterType::notch, 2000.0, 0.0, 4.0) } });
    const auto highCut = snapshotWith ({ { 0, makeBand (FilterType::highCut, 3000.0, 0.0, 1.0) } });

    runInBlocks (bank, notch, buffer, nullptr, 64, 0, 64);
    const auto& band = bank.getBand (0);
    EXPECT_EQ (band.type, FilterType::notch);
    EXPECT_GT (band.crossfade, 0.0);
    EXPECT_EQ (band.currentLogFrequency, std::log (2000.0));   // jumps, no glide

    // 400 more samples: the 10 ms fade (480 samples) still runs, the change waits.
    for (int i = 0; i < 4; ++i)
    {
        runInBlocks (bank, highCut, buffer, nullptr, 100, 0, 100);

        if (band.crossfade > 0.0)
        {
            EXPECT_EQ (band.type, FilterType::notch);
        }
    }

    EXPECT_EQ (band.type, FilterType::notch);
    runInBlocks (bank, highCut, buffer, nullptr, 100, 0, 100);   // fade ends inside this block
    EXPECT_EQ (band.crossfade, 0.0);
    EXPECT_EQ (band.type, FilterType::notch);
    runInBlocks (bank, highCut, buffer, nullptr, 100, 0, 100);
    EXPECT_EQ (band.type, FilterType::highCut);
}

TEST (BandFilterBank, ScaleActsOnGainBandsOnly)
{
    BandFilterBank bank;
    BandSnapshot s = snapshotWith ({ { 0, makeBand (FilterType::bell, 1000.0, 8.0, 1.0) },
                                     { 1, makeBand (FilterType::tilt, 1000.0, -4.0, 1.0) },
                                     { 2, makeBand (FilterType::highCut, 1000.0, 8.0, 1.0) } });
    s.scale = -0.5;
    bank.setBands (s);
    EXPECT_EQ (bank.getBand (0).targetGainDb, -4.0);
    EXPECT_EQ (bank.getBand (1).targetGainDb, 2.0);
    EXPECT_EQ (bank.getBand (2).targetGainDb, 0.0);
}

//==============================================================================
TEST (BandFilterBank, NonFiniteInputIsZeroedAndTheBankPlaysOnFromRest)
{
    constexpr double fs = 48000.0;
    constexpr int length = 2400, start = 1000;
    const auto snapshot = snapshotWith ({ { 0, makeBand (FilterType::bell, 300.0, 9.0, 0.7) },
                                          { 1, makeBand (FilterType::lowCut, 40.0, 0.0, 1.0, ChannelMode::mid) },
                                          { 2, makeBand (FilterType::highShelf, 5000.0, -6.0, 1.0, ChannelMode::side) } });
    struct Case { double bad; int position; int blockSize; };
    const Case cases[] = { { std::numeric_limits<double>::quiet_NaN(), 1030, 256 },
                           { std::numeric_limits<double>::infinity(), 1100, 100 },
                           { -std::numeric_limits<double>::infinity(), 1001, 7 } };

    for (const auto& c : cases)
    {
        BandFilterBank bank;
        bank.prepare (fs);
        auto left = noise (length, 5), right = noise (length, 6);
        runInBlocks (bank, snapshot, left, &right, c.blockSize, 0, start);

        auto reference = std::make_unique<BandFilterBank> (bank);
        auto refLeft = left, refRight = right;

        left[size_t (c.position)] = c.bad;
        runInBlocks (bank, snapshot, left, &right, c.blockSize, start, length);

        EXPECT_EQ (left[size_t (c.position)], 0.0);

        for (size_t i = 0; i < left.size(); ++i)
            ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << i;

        // The bank clears its states at the end of the 16-sample step (or of
        // the block, if that comes first) in which the bad sample came out, and
        // plays on from rest.
        const int blockEnd = start + ((c.position - start) / c.blockSize + 1) * c.blockSize;
        const int stepEnd = std::min ((c.position / 16 + 1) * 16, blockEnd);
        reference->setBands (snapshot);
        reference->run (refLeft.data() + start, refRight.data() + start, stepEnd - start);
        reference->reset();
        runInBlocks (*reference, snapshot, refLeft, &refRight, c.blockSize, stepEnd, length);

        EXPECT_EQ (maxAbsDifference (left, refLeft, start, c.position), 0.0) << c.position;
        EXPECT_EQ (maxAbsDifference (left, refLeft, stepEnd, length), 0.0) << c.position;
        EXPECT_EQ (maxAbsDifference (right, refRight, stepEnd, length), 0.0) << c.position;
    }
}

TEST (BandFilterBank, TwentyFourBandsSweptAtExtremeSpeedsStayFinite)
{
    constexpr double fs = 96000.0;
    std::mt19937 rng (42);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    BandFilterBank bank;
    bank.prepare (fs);

    auto left = noise (48000, 8), right = noise (48000, 9);
    const auto inLeft = left, inRight = right;
    int start = 0;

    while (start < 20000)
    {
        BandSnapshot s;

        for (auto& b : s.bands)
            b = makeBand (int (unit (rng) * 7.0) % 7, 10.0 * std::pow (2200.0, unit (rng)), unit (rng) * 60.0 - 30.0,
                          0.1 * std::pow (400.0, unit (rng)), int (unit (rng) * 5.0) % 5, cutSlopes[int (unit (rng) * 6.0) % 6],
                          unit (rng) < 0.8);

        s.scale = unit (rng) * 2.0 - 1.0;
        const int n = 1 + int (unit (rng) * 200.0);
        runInBlocks (bank, s, left, &right, n, start, start + n);
        start += n;
    }

    // Finite everywhere, and never rescued by the non-finite guard (which would
    // leave exact zeros in the noise).
    for (size_t i = 0; i < size_t (start); ++i)
    {
        ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << i;
        ASSERT_TRUE (left[i] != 0.0 && right[i] != 0.0) << i;
    }

    // All bands off: once the glides and fades have ended the bank is a wire again.
    runInBlocks (bank, BandSnapshot {}, left, &right, 256, start, 46000);
    EXPECT_EQ (bank.getActiveCount(), 0);
    EXPECT_EQ (maxAbsDifference (left, inLeft, 46000, 48000), 0.0);
    runInBlocks (bank, BandSnapshot {}, left, &right, 256, 46000, 48000);
    EXPECT_EQ (maxAbsDifference (left, inLeft, 46000, 48000), 0.0);
    EXPECT_EQ (maxAbsDifference (right, inRight, 46000, 48000), 0.0);
}
