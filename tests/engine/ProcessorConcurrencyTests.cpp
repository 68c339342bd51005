#include <gtest/gtest.h>

#include "engine/FirKernel.h"
#include "engine/ParameterLayout.h"
#include "tests/engine/ProcessorTestSupport.h"

#include <atomic>
#include <thread>
#include <vector>

// The processor's threads meeting for real: an audio thread running
// processBlock, the FIR builder, and the message thread changing parameters
// and reading the analyser FIFO. ThreadSanitizer runs these (*Concurrency*).

namespace
{
    using Access = ZovezAudioProcessorTestAccess;
    using processor_test::setParam;

    /** Runs processBlock on a thread of its own until stopped. */
    class AudioThread
    {
    public:
        AudioThread (ZovezAudioProcessor& p, int blockSize, std::function<void (juce::AudioBuffer<float>&, int64_t)> fill)
            : thread ([this, &p, blockSize, fill]
                      {
                          juce::AudioBuffer<float> buffer (2, blockSize);
                          juce::MidiBuffer midi;
                          for (int64_t position = 0; ! stop.load(); position += blockSize)
                          {
                              fill (buffer, position);
                              p.processBlock (buffer, midi);
                              blocks.fetch_add (1);
                          }
                      })
        {
        }

        ~AudioThread()
        {
            stop = true;
            thread.join();
        }

        std::atomic<int> blocks { 0 };

    private:
        std::atomic<bool> stop { false };
        std::thread thread;
    };
}

TEST (ProcessorConcurrency, BuilderHandsKernelsOverWhileBandsMove)
{
    ZovezAudioProcessor p;
    setParam (p, "b01_on", 1.0f);
    setParam (p, "b01_gain", 6.0f);
    p.setMode (EqMode::linear);
    p.prepareToPlay (48000.0, 256);

    const FirKernel* first = nullptr;
    {
        AudioThread audio (p, 256, [] (juce::AudioBuffer<float>& b, int64_t) { b.clear(); });

        // Move the band for a while: the builder designs, the audio thread takes over.
        for (int i = 0; i < 40; ++i)
        {
            setParam (p, "b01_freq", 200.0f + 50.0f * (float) i);
            juce::Thread::sleep (10);
        }

        while (audio.blocks.load() < 2000)
            juce::Thread::sleep (5);
    }

    first = Access::engine (p).convolverFor (EqMode::linear).getCurrentKernel();
    ASSERT_NE (first, nullptr);
    EXPECT_FALSE (first->identity);
}

TEST (ProcessorConcurrency, AnalyserFifoCarriesSamplesInOrderAcrossThreads)
{
    ZovezAudioProcessor p;
    setParam (p, "match", 0.0f);
    p.prepareToPlay (48000.0, 64);

    // A slow ramp: with no band the output equals the input, so both traces
    // must carry the same increasing values, whatever the FIFO dropped.
    AudioThread audio (p, 64, [] (juce::AudioBuffer<float>& b, int64_t position)
                       {
                           for (int i = 0; i < b.getNumSamples(); ++i)
                           {
                               const float v = (float) ((position + i) % 1000000) * 1e-6f;
                               b.setSample (0, i, v);
                               b.setSample (1, i, v);
                           }
                       });

    std::vector<float> pre (8192), post (8192);
    float last = -1.0f;
    int read = 0, outOfOrder = 0, mismatched = 0;

    while (read < 200000)
    {
        const int n = p.readAnalyserSamples (pre.data(), post.data(), 8192);
        for (int i = 0; i < n; ++i)
        {
            mismatched += pre[(size_t) i] != post[(size_t) i] ? 1 : 0;
            const bool wrapped = last - pre[(size_t) i] > 0.5f;   // the ramp restarts every 10^6 samples
            outOfOrder += (pre[(size_t) i] <= last && ! wrapped) ? 1 : 0;
            last = pre[(size_t) i];
        }

        read += n;
        std::this_thread::yield();
    }

    EXPECT_EQ (mismatched, 0);
    EXPECT_EQ (outOfOrder, 0);
}
