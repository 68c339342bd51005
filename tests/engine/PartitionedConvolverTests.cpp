#include "engine/PartitionedConvolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace
{
    using Signal = std::vector<double>;

    Signal noise (int n, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<double> dist (-1.0, 1.0);
        Signal x ((size_t) n);
        for (auto& v : x)
            v = dist (rng);
        return x;
    }

    /** A kernel made the way the FIR builder makes one: each filter cut into
        partitions of P, each zero-padded to 2P and transformed. */
    FirKernel* makeKernel (int length, const std::vector<Signal>& filters)
    {
        auto* k = new FirKernel();
        k->sampleRate = 48000.0;
        k->length = length;
        k->partitionSize = FirKernel::partitionSizeFor (length);
        k->numPartitions = FirKernel::numPartitionsFor (length);
        k->fullMatrix = filters.size() == 4;

        const int p = k->partitionSize;
        const auto slot = (size_t) (2 * p + 2);
        k->spectra.assign (slot * (size_t) k->numPartitions * filters.size(), 0.0);

        Radix2Fft fft;
        fft.prepare (2 * p);
        std::vector<Radix2Fft::Complex> work ((size_t) (2 * p));

        for (size_t s = 0; s < filters.size(); ++s)
        {
            for (int part = 0; part < k->numPartitions; ++part)
            {
                std::fill (work.begin(), work.end(), Radix2Fft::Complex());
                for (int i = 0; i < p && part * p + i < length; ++i)
                    work[(size_t) i] = filters[s][(size_t) (part * p + i)];
                fft.perform (work.data());

                double* dest = k->spectra.data() + (s * (size_t) k->numPartitions + (size_t) part) * slot;
                for (int i = 0; i <= p; ++i)
                {
                    dest[i] = work[(size_t) i].real();
                    dest[p + 1 + i] = work[(size_t) i].imag();
                }
            }
        }
        return k;
    }

    FirKernel* makeIdentityKernel (int length)
    {
        auto* k = new FirKernel();
        k->length = length;
        k->partitionSize = FirKernel::partitionSizeFor (length);
        k->numPartitions = FirKernel::numPartitionsFor (length);
        k->identity = true;
        return k;
    }

    /** A single tap of `gain` at L/2: the output is gain times the input delayed by the latency. */
    FirKernel* makeGainKernel (int length, double gain)
    {
        Signal h ((size_t) length, 0.0);
        h[(size_t) length / 2] = gain;
        return makeKernel (length, { h });
    }

    /** Runs the whole signal through in chunks of `chunk` samples. */
    void run (PartitionedConvolver& c, Signal& left, Signal* right, int chunk)
    {
        const int n = (int) left.size();
        for (int i = 0; i < n; i += chunk)
        {
            const int m = std::min (chunk, n - i);
            c.process (left.data() + i, right != nullptr ? right->data() + i : nullptr, m);
        }
    }

    double convolveAt (const Signal& h, const Signal& x, int n)
    {
        double sum = 0;
        for (int m = 0; m < (int) h.size() && m <= n; ++m)
            sum += h[(size_t) m] * x[(size_t) (n - m)];
        return sum;
    }

    int countRetired (PartitionedConvolver& c, std::vector<const FirKernel*>* order = nullptr)
    {
        int count = 0;
        while (auto* k = c.retired().pop())
        {
            if (order != nullptr)
                order->push_back (k);
            delete k;
            ++count;
        }
        return count;
    }
}

//==============================================================================
struct DelayCase
{
    int firLength;
    int chunk;
    bool identityKernel;
    bool stereo;
    int expectedLatency;
};

class PartitionedConvolverWithoutFilter : public ::testing::TestWithParam<DelayCase> {};

TEST_P (PartitionedConvolverWithoutFilter, OutputIsInputDelayedByExactlyTheLatency)
{
    const auto param = GetParam();
    PartitionedConvolver c;
    c.prepare (param.firLength, 48000.0);
    ASSERT_EQ (c.latency(), param.expectedLatency);

    if (param.identityKernel)
        c.setKernel (makeIdentityKernel (param.firLength));

    const int n = param.expectedLatency + 3000;
    const auto inLeft = noise (n, 1), inRight = noise (n, 2);
    auto left = inLeft, right = inRight;
    run (c, left, param.stereo ? &right : nullptr, param.chunk);

    double worst = 0;
    for (int i = 0; i < n; ++i)
    {
        const int j = i - param.expectedLatency;
        worst = std::max (worst, std::abs (left[(size_t) i] - (j >= 0 ? inLeft[(size_t) j] : 0.0)));
        if (param.stereo)
            worst = std::max (worst, std::abs (right[(size_t) i] - (j >= 0 ? inRight[(size_t) j] : 0.0)));
    }
    EXPECT_LT (worst, 1e-15);
}

INSTANTIATE_TEST_SUITE_P (Latencies, PartitionedConvolverWithoutFilter, ::testing::Values (
    DelayCase { 16384, 256, false, true, 9216 },
    DelayCase { 16384, 7, true, true, 9216 },
    DelayCase { 16384, 1, false, false, 9216 },
    DelayCase { 16384, 1000, true, false, 9216 },
    DelayCase { 65536, 1000, false, true, 36864 },
    DelayCase { 65536, 256, true, true, 36864 }));

//==============================================================================
enum class Layout { mono, stereo, stereoMatrix, monoWithMatrixKernel };

struct ConvolverAccuracyCase
{
    Layout layout;
    int chunk;
};

class PartitionedConvolverAccuracy : public ::testing::TestWithParam<ConvolverAccuracyCase> {};

TEST_P (PartitionedConvolverAccuracy, MatchesDirectConvolutionDelayedByOnePartition)
{
    constexpr int length = 2048;   // P = 256, K = 8: every path of the full sizes, quickly
    const auto param = GetParam();
    const bool stereo = param.layout == Layout::stereo || param.layout == Layout::stereoMatrix;
    const bool matrix = param.layout == Layout::stereoMatrix || param.layout == Layout::monoWithMatrixKernel;

    std::vector<Signal> filters;
    for (unsigned s = 0; s < (matrix ? 4u : 1u); ++s)
        filters.push_back (noise (length, 10 + s));

    PartitionedConvolver c;
    c.prepare (length, 48000.0);
    const int p = c.getPartitionSize();
    c.setKernel (makeKernel (length, filters));

    const int n = 6000;
    const auto inLeft = noise (n, 3), inRight = noise (n, 4);
    auto left = inLeft, right = inRight;
    run (c, left, stereo ? &right : nullptr, param.chunk);

    // Given before the first sample, the kernel takes over at the end of the
    // first period; compare once its crossfade is over.
    const int from = p + c.getCrossfadeLength();
    double worst = 0, peak = 0;
    for (int i = from; i < n; ++i)
    {
        double expectedLeft = convolveAt (filters[0], inLeft, i - p);
        double expectedRight = 0;
        if (stereo)
        {
            expectedLeft += matrix ? convolveAt (filters[1], inRight, i - p) : 0.0;
            expectedRight = matrix ? convolveAt (filters[2], inLeft, i - p) + convolveAt (filters[3], inRight, i - p)
                                   : convolveAt (filters[0], inRight, i - p);
            worst = std::max (worst, std::abs (right[(size_t) i] - expectedRight));
        }
        worst = std::max (worst, std::abs (left[(size_t) i] - expectedLeft));
        peak = std::max ({ peak, std::abs (expectedLeft), std::abs (expectedRight) });
    }
    EXPECT_LT (worst, 1e-9 * peak);
}

const ConvolverAccuracyCase accuracyCases[] = {
    { Layout::mono, 1 }, { Layout::mono, 7 }, { Layout::mono, 256 }, { Layout::mono, 1000 },
    { Layout::stereo, 1 }, { Layout::stereo, 7 }, { Layout::stereo, 256 }, { Layout::stereo, 1000 },
    { Layout::stereoMatrix, 1 }, { Layout::stereoMatrix, 7 }, { Layout::stereoMatrix, 256 }, { Layout::stereoMatrix, 1000 },
    { Layout::monoWithMatrixKernel, 1 }, { Layout::monoWithMatrixKernel, 7 }, { Layout::monoWithMatrixKernel, 256 }, { Layout::monoWithMatrixKernel, 1000 },
};

INSTANTIATE_TEST_SUITE_P (LayoutsAndChunks, PartitionedConvolverAccuracy, ::testing::ValuesIn (accuracyCases));

//==============================================================================
/** L = 2048 at 48 kHz: P 256, latency 1280, crossfade 960. A constant input
    of 1 makes the output read the gain of the running kernel directly. */
class PartitionedConvolverHandOver : public ::testing::Test
{
protected:
    static constexpr int length = 2048;
    static constexpr int p = 256;
    static constexpr int fade = 960;

    void SetUp() override
    {
        c.prepare (length, 48000.0);
        ASSERT_EQ (c.getPartitionSize(), p);
        ASSERT_EQ (c.getCrossfadeLength(), fade);
        advance (8 * p);   // past the latency, at a partition boundary
    }

    /** Processes `count` samples in chunks, appending the left output. */
    void advance (int count, int chunk = 1)
    {
        for (int done = 0; done < count;)
        {
            const int m = std::min (chunk, count - done);
            Signal l ((size_t) m, 1.0), r ((size_t) m, 1.0);
            c.process (l.data(), r.data(), m);
            output.insert (output.end(), l.begin(), l.end());
            done += m;
        }
    }

    /** The output glides linearly from `from` to `to` starting at sample `start`, over exactly `fade` samples. */
    void expectGlide (int start, double from, double to)
    {
        for (int i = start - 50; i < start + fade + 50; ++i)
        {
            const double t = std::clamp ((double) (i - start) / fade, 0.0, 1.0);
            ASSERT_NEAR (output[(size_t) i], from + (to - from) * t, 1e-12) << "sample " << i << " of a glide from " << start;
        }
    }

    PartitionedConvolver c;
    Signal output;
};

TEST_F (PartitionedConvolverHandOver, KernelGivenAtThePeriodStartTakesOverAtItsEnd)
{
    auto* k = makeGainKernel (length, 2.0);
    c.setKernel (k);
    advance (p - 1);
    EXPECT_EQ (c.getNextKernel(), k);
    advance (1);
    EXPECT_EQ (c.getCurrentKernel(), k);
    EXPECT_TRUE (c.isCrossfading());

    advance (fade + 100);
    EXPECT_FALSE (c.isCrossfading());
    expectGlide (9 * p, 1.0, 2.0);
}

TEST_F (PartitionedConvolverHandOver, KernelGivenLaterTakesOverAtTheEndOfTheFollowingPeriod)
{
    // 14 tail products at ceil (14 * 16 / 255) = 1 per 16-sample chunk: not
    // done in the 156 samples left, so it starts over after the boundary.
    advance (100, 16);
    auto* k = makeGainKernel (length, 2.0);
    c.setKernel (k);
    advance (p - 100, 16);
    EXPECT_EQ (c.getNextKernel(), k);
    advance (p - 16, 16);
    EXPECT_EQ (c.getNextKernel(), k);
    advance (16, 16);
    EXPECT_EQ (c.getCurrentKernel(), k);

    advance (fade + 100);
    expectGlide (10 * p, 1.0, 2.0);
}

TEST_F (PartitionedConvolverHandOver, KernelWhoseTailCompletesInTimeTakesOverAtTheSameBoundary)
{
    // Single samples round the waiting kernel's share up to one product each,
    // so 14 products are done long before the end of the period.
    advance (200);
    auto* k = makeGainKernel (length, 2.0);
    c.setKernel (k);
    advance (p - 200);
    EXPECT_EQ (c.getCurrentKernel(), k);

    advance (fade + 100);
    expectGlide (9 * p, 1.0, 2.0);
}

TEST_F (PartitionedConvolverHandOver, KernelGivenDuringACrossfadeWaitsForItToEnd)
{
    auto* first = makeGainKernel (length, 2.0);
    auto* second = makeGainKernel (length, 3.0);
    c.setKernel (first);
    advance (p + 100);
    c.setKernel (second);   // crossfade to `first` runs until 9P + 960 = 3264

    advance (4 * p);        // to 13P = 3328, the first boundary after the crossfade
    EXPECT_EQ (c.getCurrentKernel(), second);
    EXPECT_EQ (c.getPreviousKernel(), first);

    advance (fade + 100);
    expectGlide (9 * p, 1.0, 2.0);
    expectGlide (13 * p, 2.0, 3.0);

    // The first kernel left through the retire ring once its fade-out ended.
    std::vector<const FirKernel*> retiredOrder;
    EXPECT_EQ (countRetired (c, &retiredOrder), 1);
    EXPECT_EQ (retiredOrder.front(), first);
}

TEST_F (PartitionedConvolverHandOver, IdentityKernelCrossfadesBackToTheDelayedInput)
{
    c.setKernel (makeGainKernel (length, 2.0));
    advance (p + fade + 100);
    c.setKernel (makeIdentityKernel (length));
    advance (6 * p);    // identity needs no products: it takes over at the next boundary, 14P
    advance (fade + 100);
    expectGlide (14 * p, 2.0, 1.0);
    EXPECT_EQ (countRetired (c), 1);
}

//==============================================================================
TEST (PartitionedConvolverKernels, TwoKernelsInARowRetireTheFirst)
{
    PartitionedConvolver c;
    c.prepare (2048, 48000.0);
    auto* first = makeGainKernel (2048, 2.0);
    auto* second = makeGainKernel (2048, 3.0);

    c.setKernel (first);
    c.setKernel (second);
    c.setKernel (second);   // the same kernel again changes nothing

    EXPECT_EQ (c.getNextKernel(), second);
    EXPECT_EQ (c.retired().pop(), first);
    EXPECT_EQ (c.retired().pop(), nullptr);
    delete first;
}

TEST (PartitionedConvolverKernels, ResetKeepsKernelsAndReleaseRetiresEachOnce)
{
    PartitionedConvolver c;
    c.prepare (2048, 48000.0);
    auto* a = makeGainKernel (2048, 2.0);
    auto* b = makeGainKernel (2048, 3.0);

    Signal left (300, 1.0), right (300, 1.0);
    c.setKernel (a);
    run (c, left, &right, 300);   // a takes over at 256 and crossfades from the delayed input
    c.setKernel (b);

    c.reset();
    EXPECT_EQ (c.getCurrentKernel(), a);
    EXPECT_EQ (c.getNextKernel(), b);
    EXPECT_TRUE (c.isCrossfading());

    c.releaseKernels();
    EXPECT_EQ (c.getCurrentKernel(), nullptr);
    EXPECT_EQ (c.getPreviousKernel(), nullptr);
    EXPECT_EQ (c.getNextKernel(), nullptr);
    EXPECT_FALSE (c.isCrossfading());

    std::vector<const FirKernel*> order;
    EXPECT_EQ (countRetired (c, &order), 2);
    EXPECT_EQ (std::set<const FirKernel*> (order.begin(), order.end()), (std::set<const FirKernel*> { a, b }));
}

TEST (PartitionedConvolverKernels, KernelOfAnotherPartitionSizeIsRetiredUnused)
{
    PartitionedConvolver c;
    c.prepare (16384, 48000.0);
    auto* wrong = makeGainKernel (2048, 2.0);
    c.setKernel (wrong);
    EXPECT_EQ (c.getNextKernel(), nullptr);
    EXPECT_EQ (c.retired().pop(), wrong);
    delete wrong;
}

TEST (PartitionedConvolverKernels, ManyKernelsWithoutDrainingAreAllReturnedOnce)
{
    // More kernels than the ring holds, none drained meanwhile: none is lost,
    // none is freed by the convolver, each comes back exactly once.
    PartitionedConvolver c;
    c.prepare (2048, 48000.0);
    std::set<const FirKernel*> given;
    for (int i = 0; i < 200; ++i)
    {
        auto* k = makeIdentityKernel (2048);
        given.insert (k);
        c.setKernel (k);
    }
    c.releaseKernels();
    EXPECT_EQ (c.retired().getNumHeld(), 200 - 127);

    std::vector<const FirKernel*> back;
    countRetired (c, &back);
    double sample = 0;
    c.process (&sample, nullptr, 1);   // the audio thread offers the held ones again
    countRetired (c, &back);

    EXPECT_EQ (back.size(), given.size());
    EXPECT_EQ (std::set<const FirKernel*> (back.begin(), back.end()), given);
}

TEST (PartitionedConvolverKernels, KernelsStillHeldAreFreedWithTheConvolver)
{
    // Runs clean under AddressSanitizer's leak check: the destructor retires
    // the three slots and the ring deletes what it still queues.
    PartitionedConvolver c;
    c.prepare (2048, 48000.0);
    c.setKernel (makeGainKernel (2048, 2.0));
    Signal left (600, 1.0);
    run (c, left, nullptr, 64);
    c.setKernel (makeGainKernel (2048, 3.0));
    c.setKernel (makeGainKernel (2048, 4.0));
    SUCCEED();
}

//==============================================================================
TEST (PartitionedConvolverWork, SmallChunksShareTheTailProductsEvenly)
{
    // LINEAR at 48 kHz: P 1024, K 16; stereo, one spectrum set: 30 tail
    // products and 2 head products per kernel and period, each over P + 1 bins.
    constexpr int length = 16384, chunk = 64;
    PartitionedConvolver c;
    c.prepare (length, 48000.0);
    const int p = c.getPartitionSize(), bins = p + 1, tail = 2 * 15, head = 2;

    Signal left ((size_t) p, 0.5), right ((size_t) p, -0.5);
    c.setKernel (makeKernel (length, { noise (length, 5) }));
    for (int i = 0; i < 2; ++i)
        run (c, left, &right, chunk);   // takes over after one period, then fades in
    ASSERT_FALSE (c.isCrossfading());

    const int shareRunning = (chunk * tail + p - 1) / p + 1;      // ceil rounding on both ends
    const int shareWaiting = (chunk * tail + p - 2) / (p - 1);

    /** One period in chunks: the products of each chunk against its bound, and their total. */
    auto runPeriod = [&] (int boundOffBoundary, int boundAtBoundary)
    {
        int64_t total = 0;
        for (int start = 0; start < p; start += chunk)
        {
            const auto before = c.getComplexMultiplyAdds();
            c.process (left.data() + start, right.data() + start, chunk);
            const auto products = (c.getComplexMultiplyAdds() - before) / bins;
            EXPECT_LE (products, start + chunk == p ? boundAtBoundary : boundOffBoundary) << "chunk at " << start;
            total += products;
        }
        return total;
    };

    // One running kernel: its tail spread over the chunks, only the head
    // products added at the boundary, and nothing done twice.
    EXPECT_EQ (runPeriod (shareRunning, shareRunning + head), tail + head);

    // A waiting kernel adds its own even share; it takes over at the boundary,
    // where both kernels finish (two inverse transforms, two heads).
    c.setKernel (makeKernel (length, { noise (length, 6) }));
    EXPECT_EQ (runPeriod (shareRunning + shareWaiting, shareRunning + 2 * head), tail + tail + 2 * head);
    EXPECT_TRUE (c.isCrossfading());

    // During the crossfade both kernels spread their tails.
    runPeriod (2 * shareRunning, 2 * shareRunning + 2 * head);
}

TEST (PartitionedConvolverWork, StereoOutputIsTheSameToTheBitWhateverTheChunkSize)
{
    // With one spectrum set each channel's sum takes its tail products one at
    // a time in ascending partition order, however many a chunk does and
    // however many share a pass: the output must not depend on the chunking.
    // The second kernel comes at a period start, so it takes over at that
    // period's end whatever the chunk size.
    constexpr int length = 2048, n = 9000, change = 11 * 256;   // P = 256, K = 8
    const auto inLeft = noise (n, 21), inRight = noise (n, 22);
    const auto first = noise (length, 23), second = noise (length, 24);

    auto runInChunks = [&] (int chunk)
    {
        PartitionedConvolver c;
        c.prepare (length, 48000.0);
        c.setKernel (makeKernel (length, { first }));
        std::vector<Signal> out { inLeft, inRight };
        for (int i = 0; i < n; i += chunk)
        {
            const int m = std::min ({ chunk, n - i, i < change ? change - i : n });
            if (i == change)
                c.setKernel (makeKernel (length, { second }));
            c.process (out[0].data() + i, out[1].data() + i, m);
            i += m - chunk;
        }
        return out;
    };

    const auto expected = runInChunks (256);
    for (int chunk : { 1, 7, 64, 333, 1000, 4096 })
    {
        const auto actual = runInChunks (chunk);
        for (size_t ch = 0; ch < 2; ++ch)
            EXPECT_TRUE (std::equal (actual[ch].begin(), actual[ch].end(), expected[ch].begin()))
                << "chunk " << chunk << ", channel " << ch;
    }
}
