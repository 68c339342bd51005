#include <gtest/gtest.h>

#include "engine/BandFilterDesign.h"
#include "engine/FirKernel.h"
#include "engine/LinearPhaseDesign.h"
#include "engine/ParameterLayout.h"
#include "tests/engine/ProcessorTestSupport.h"

#include <chrono>
#include <cmath>
#include <vector>

namespace
{
    using Access = ZovezAudioProcessorTestAccess;
    using processor_test::fillSine;
    using processor_test::setParam;

    constexpr double fs = 48000.0;

    /** Processes silence until the running convolver holds a real kernel and its crossfade is over. */
    bool waitForKernel (ZovezAudioProcessor& p, int mode, int blockSize)
    {
        auto& convolver = Access::engine (p).convolverFor (mode);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int tries = 0; tries < 2000; ++tries)
        {
            buffer.clear();
            p.processBlock (buffer, midi);

            const auto* k = convolver.getCurrentKernel();
            if (k != nullptr && ! k->identity && ! convolver.isCrossfading() && convolver.getNextKernel() == nullptr
                && p.pendingKernel.load() == nullptr)
                return true;

            juce::Thread::sleep (2);
        }

        return false;
    }

    /** The gain in dB of a sine through the processor, measured after the latency has passed. */
    double measureGainDb (ZovezAudioProcessor& p, double frequency, int blockSize)
    {
        const int latency = p.getLatencySamples();
        const int settle = latency + 8192;
        const int measure = 19200;   // a whole number of periods for the test frequencies
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        int64_t phase = 0;
        double sumOut = 0.0, sumIn = 0.0;

        for (int done = 0; done < settle + measure; done += blockSize)
        {
            const int64_t start = phase;
            fillSine (buffer, frequency, fs, 0.1f, phase);
            p.processBlock (buffer, midi);

            for (int i = 0; i < blockSize; ++i)
            {
                const int64_t n = start + i;
                if (n >= settle && n < settle + measure)
                {
                    const double x = 0.1 * std::sin (6.28318530717958647692 * frequency * (double) (n - latency) / fs);
                    sumOut += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
                    sumIn += x * x;
                }
            }
        }

        return 10.0 * std::log10 (sumOut / sumIn);
    }
}

TEST (FirBuilder, LinearModesEqualiseWithTheDesignedResponseAfterTheLatency)
{
    for (int mode : { EqMode::linear, EqMode::linearHQ })
    {
        ZovezAudioProcessor p;
        setParam (p, "match", 0.0f);
        setParam (p, "b01_on", 1.0f);
        setParam (p, "b01_freq", 1000.0f);
        setParam (p, "b01_gain", 6.0f);
        setParam (p, "b02_on", 1.0f);
        setParam (p, "b02_type", (float) FilterType::highCut);
        setParam (p, "b02_freq", 8000.0f);
        p.setMode (mode);
        p.prepareToPlay (fs, 512);
        ASSERT_TRUE (waitForKernel (p, mode, 512)) << "mode " << mode;

        const auto bands = p.getBandSnapshot();
        for (double f : { 100.0, 1000.0, 3000.0, 10000.0 })
        {
            double expected = 0.0;
            for (const auto& b : bands.bands)
                if (b.enabled)
                    expected += b.getMagnitudeDb (f);

            EXPECT_NEAR (measureGainDb (p, f, 512), expected, 0.02) << "mode " << mode << " at " << f << " Hz";
        }
    }
}

TEST (FirBuilder, DeltaIsSilentAndBypassIsSampleAlignedInTheLinearModes)
{
    for (int mode : { EqMode::linear, EqMode::linearHQ })
    {
        ZovezAudioProcessor p;
        setParam (p, "match", 0.0f);
        setParam (p, "b01_on", 1.0f);
        setParam (p, "b01_gain", 6.0f);
        p.setMode (mode);
        p.prepareToPlay (fs, 1000);
        ASSERT_TRUE (waitForKernel (p, mode, 1000));
        const int latency = p.getLatencySamples();

        // BYPASS on from the start of a run: after 10 ms the output is the input, delayed by the latency.
        setParam (p, "bypass", 1.0f);
        juce::AudioBuffer<float> buffer (2, 1000);
        juce::MidiBuffer midi;
        std::vector<float> in, out;
        int64_t phase = 0;

        for (int block = 0; block < 60; ++block)
        {
            fillSine (buffer, 440.0, fs, 0.3f, phase);
            in.insert (in.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 1000);
            p.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 1000);
        }

        for (size_t i = (size_t) latency + 1000; i < out.size(); ++i)
            ASSERT_EQ (out[i], in[i - (size_t) latency]) << "mode " << mode << " sample " << i;

        // DELTA with no band active: exact silence once the identity kernel runs.
        setParam (p, "bypass", 0.0f);
        setParam (p, "b01_on", 0.0f);
        setParam (p, "delta", 1.0f);
        for (int block = 0; block < 200; ++block)
        {
            fillSine (buffer, 440.0, fs, 0.3f, phase);
            p.processBlock (buffer, midi);
            if (block > 150)
            {
                for (int i = 0; i < 1000; ++i)
                    ASSERT_EQ (buffer.getSample (0, i), 0.0f) << "mode " << mode << " block " << block;
            }
            juce::Thread::sleep (1);
        }
    }
}

TEST (FirBuilder, KernelsKeepTakingOverWhileBandsMoveInLinearHQ)
{
    // A new design every 30 to 60 ms of audio for 10 s, as while a band is
    // dragged: each kernel handed to the convolver must complete, so the
    // output keeps following the newest design.
    ZovezAudioProcessor p;
    Access::stopBuilder (p);
    p.setMode (EqMode::linearHQ);
    p.prepareToPlay (fs, 256);

    BandSnapshot designs[2];
    designs[0].bands[0] = { true, FilterType::bell, 1000.0, 6.0, 1.0, 24, ChannelMode::stereo };
    designs[1].bands[0] = { true, FilterType::bell, 2000.0, -6.0, 1.0, 24, ChannelMode::stereo };
    std::unique_ptr<FirKernel> templates[2] = { designLinearPhaseKernel (designs[0], EqMode::linearHQ, fs, false),
                                                designLinearPhaseKernel (designs[1], EqMode::linearHQ, fs, false) };

    auto& convolver = Access::engine (p).convolverFor (EqMode::linearHQ);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    juce::Random random (7);
    int64_t phase = 0;
    const int64_t total = (int64_t) (10.0 * fs);
    int64_t nextPublish = 0;
    int64_t playingSince = 0;   // when the design now heard was published
    std::vector<std::pair<const FirKernel*, int64_t>> published;   // kernel, time published
    const FirKernel* lastCurrent = nullptr;
    int takeovers = 0;
    double longestLagMs = 0.0;

    for (int64_t t = 0; t < total; t += 256)
    {
        if (t >= nextPublish)
        {
            // The builder's publish: exchange, deleting a displaced kernel nobody took.
            auto* k = new FirKernel (*templates[published.size() % 2]);
            delete p.pendingKernel.exchange (k);
            published.emplace_back (k, t);
            nextPublish = t + (int64_t) (fs * (0.03 + 0.03 * random.nextDouble()));
        }

        fillSine (buffer, 1000.0, fs, 0.1f, phase);
        p.processBlock (buffer, midi);

        // Retired kernels are freed here, as the builder would.
        for (auto* ring : { &convolver.retired(), &Access::engine (p).retiredKernels })
            while (auto* k = ring->pop())
                delete k;

        const auto* current = convolver.getCurrentKernel();
        if (current != nullptr && current != lastCurrent)
        {
            ++takeovers;
            lastCurrent = current;

            for (const auto& [k, when] : published)
                if (k == current)
                    playingSince = when;
        }

        // How old the design heard now is: without the hand-over rule it would
        // stay frozen on the first one for the whole 10 s.
        longestLagMs = std::max (longestLagMs, 1000.0 * (double) (t + 256 - playingSince) / fs);
    }

    std::printf ("LINEAR HQ at 48 kHz: %d takeovers in 10 s, %zu designs, longest lag %.0f ms\n",
                 takeovers, published.size(), longestLagMs);
    RecordProperty ("takeovers", takeovers);
    RecordProperty ("longestLagMs", (int) longestLagMs);

    // A hand-over needs one to two partition periods (85 ms each here).
    EXPECT_GT (takeovers, 25);
    EXPECT_LT (longestLagMs, 400.0);
}

TEST (FirBuilder, DestroyingTheProcessorMidDesignReturnsPromptly)
{
    const auto start = std::chrono::steady_clock::now();
    {
        ZovezAudioProcessor p;
        for (int b = 0; b < 24; ++b)
        {
            setParam (p, bandParamID (b, "on"), 1.0f);
            setParam (p, bandParamID (b, "gain"), 3.0f);
            setParam (p, bandParamID (b, "ch"), (float) (b % 5));   // Left, Right, Mid, Side: full matrix
        }

        p.setMode (EqMode::linearHQ);
        p.prepareToPlay (192000.0, 512);
        juce::Thread::sleep (15);   // the builder is now inside a 262144-tap design
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;

    // Far below the 4 s after which the thread would be killed.
    EXPECT_LT (std::chrono::duration_cast<std::chrono::milliseconds> (elapsed).count(), 2000);
}
