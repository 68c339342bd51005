#include <benchmark/benchmark.h>

#include "BenchRatios.h"
#include "engine/BandFilterBank.h"
#include "engine/BandFilterDesign.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

// The bank at 48 kHz on stereo blocks of 256 samples (the engine's sub-block)
// with 24 bells. Reported per stereo sample frame; compare against
// PlainSectionLoop, the straightforward section-after-section loop over the
// same 24 bells, run in the same process.

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    BandSnapshot twentyFourBells (double frequencyFactor)
    {
        BandSnapshot snapshot;

        for (int i = 0; i < BandSnapshot::numBands; ++i)
        {
            auto& b = snapshot.bands[i];
            b.enabled = true;
            b.type = FilterType::bell;
            b.frequency = 30.0 * std::pow (500.0, i / 23.0) * frequencyFactor;
            b.gainDb = (i % 2 == 0 ? 6.0 : -4.0);
            b.q = 0.7 + 0.1 * (i % 5);
        }

        return snapshot;
    }

    struct Signal
    {
        double left[blockSize], right[blockSize];

        Signal()
        {
            std::mt19937 rng (1);
            std::uniform_real_distribution<double> dist (-0.5, 0.5);

            for (int i = 0; i < blockSize; ++i)
            {
                left[i] = dist (rng);
                right[i] = dist (rng);
            }
        }

        // Keeps the signal from decaying to denormals or growing over many runs.
        void refresh (const Signal& source)
        {
            std::copy (source.left, source.left + blockSize, left);
            std::copy (source.right, source.right + blockSize, right);
        }
    };

    void setFrameCounter (benchmark::State& state)
    {
        state.counters["per_frame"] = benchmark::Counter (double (state.iterations()) * blockSize,
                                                             benchmark::Counter::kIsRate
                                                                 | benchmark::Counter::kInvert);
    }
}

static void BandFilterBank_StaticBells (benchmark::State& state)
{
    BandFilterBank bank;
    bank.prepare (sampleRate);
    const auto snapshot = twentyFourBells (1.0);
    const Signal source;
    Signal work {};

    for (int i = 0; i < 200; ++i)   // let every glide settle
    {
        bank.setBands (snapshot);
        work.refresh (source);
        bank.run (work.left, work.right, blockSize);
    }

    for (auto _ : state)
    {
        bank.setBands (snapshot);
        work.refresh (source);
        bank.run (work.left, work.right, blockSize);
        benchmark::DoNotOptimize (work.left);
        benchmark::DoNotOptimize (work.right);
    }

    setFrameCounter (state);
}
BENCHMARK (BandFilterBank_StaticBells);

static void BandFilterBank_MovingBells (benchmark::State& state)
{
    BandFilterBank bank;
    bank.prepare (sampleRate);
    const Signal source;
    Signal work {};
    int block = 0;

    for (auto _ : state)
    {
        // Every band's frequency moves every block, so every band redesigns
        // at each 16-sample step.
        bank.setBands (twentyFourBells (1.0 + 0.5 * std::sin (0.05 * block++)));
        work.refresh (source);
        bank.run (work.left, work.right, blockSize);
        benchmark::DoNotOptimize (work.left);
        benchmark::DoNotOptimize (work.right);
    }

    setFrameCounter (state);
}
BENCHMARK (BandFilterBank_MovingBells);

// Reference: left and right filtered separately, one section after another
// over each 16-sample chunk, the plain way.
static void PlainSectionLoop (benchmark::State& state)
{
    const auto snapshot = twentyFourBells (1.0);
    std::vector<BiquadSection> sections;

    for (const auto& b : snapshot.bands)
    {
        const auto cascade = designBandFilter (b, sampleRate);

        for (int s = 0; s < cascade.numSections; ++s)
            sections.push_back (cascade.sections[s]);
    }

    std::vector<double> memory (sections.size() * 4, 0.0);
    const Signal source;
    Signal work {};

    auto runChannel = [&] (double* x, int n, int channel)
    {
        for (size_t k = 0; k < sections.size(); ++k)
        {
            const auto& c = sections[k];
            double& s1 = memory[4 * k + 2 * size_t (channel)];
            double& s2 = memory[4 * k + 2 * size_t (channel) + 1];

            for (int i = 0; i < n; ++i)
            {
                const double in = x[i];
                const double y = c.b0 * in + s1;
                s1 = c.b1 * in - c.a1 * y + s2;
                s2 = c.b2 * in - c.a2 * y;
                x[i] = y;
            }
        }
    };

    for (auto _ : state)
    {
        work.refresh (source);

        for (int start = 0; start < blockSize; start += 16)
        {
            runChannel (work.left + start, 16, 0);
            runChannel (work.right + start, 16, 1);
        }

        benchmark::DoNotOptimize (work.left);
        benchmark::DoNotOptimize (work.right);
    }

    setFrameCounter (state);
}
BENCHMARK (PlainSectionLoop);

// The bank over the plain loop on the same bells, and moving over static.
static BenchRatios::Pair bankOverPlainLoop { "BandFilterBank_StaticBells", "PlainSectionLoop", "per_frame" };
static BenchRatios::Pair movingBankOverStatic { "BandFilterBank_MovingBells", "BandFilterBank_StaticBells", "per_frame" };
