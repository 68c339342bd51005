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

    // Each sample carries its own number (mod 2^24, exact in a float); with no
    // band the output equals the input, so both traces carry the same numbers.
    // The audio thread runs far faster than real time, so the FIFO overflows
    // whenever the reader falls behind and drops the samples that find it full.
    // It may run at most 2^22 samples past the last one read, so the step
    // between two samples read is unambiguous: 1 while nothing was dropped,
    // more after a drop, and a step back or a repeat shows up as 0 or a step
    // of nearly 2^24. How long the runs between drops are depends on where
    // the threads meet (a read that began before the FIFO filled frees only
    // what it saw), so which samples a given interleaving drops is left to
    // AnalyserFifoDropsOnlyWhatFindsItFull.
    constexpr int64_t numberRange = 1 << 24, maxLead = 1 << 22;
    constexpr int fullFifo = 8191;
    std::atomic<int64_t> lastRead { -1 };

    AudioThread audio (p, 64, [&lastRead] (juce::AudioBuffer<float>& b, int64_t position)
                       {
                           while (position - lastRead.load() > maxLead)
                               std::this_thread::yield();

                           for (int i = 0; i < b.getNumSamples(); ++i)
                           {
                               const float v = (float) ((position + i) % numberRange) / (float) numberRange;
                               b.setSample (0, i, v);
                               b.setSample (1, i, v);
                           }
                       });

    std::vector<float> pre (8192), post (8192);
    int64_t last = -1, read = 0;
    int reads = 0, mismatched = 0, outOfOrder = 0, gaps = 0;

    while (read < 200000)
    {
        // Now and then the reader stalls until the audio thread has gone
        // several FIFOs' worth past the last sample read, as a starved message
        // thread does (always within the audio thread's lead, so it gets there).
        if (++reads % 8 == 0)
            while ((int64_t) audio.blocks.load() * 64 < last + 4 * fullFifo)
                std::this_thread::yield();

        const int n = p.readAnalyserSamples (pre.data(), post.data(), 8192);
        for (int i = 0; i < n; ++i)
        {
            mismatched += pre[(size_t) i] != post[(size_t) i] ? 1 : 0;
            const auto number = (int64_t) (pre[(size_t) i] * (float) numberRange);
            const int64_t step = ((number - last) % numberRange + numberRange) % numberRange; // last -1 gives the first sample number + 1

            if (last >= 0 && step > 1 && step <= maxLead + 64)
                ++gaps;
            else if (step != 1)
                ++outOfOrder; // a step back, a repeat, or a first sample other than the first written

            last += step;
        }

        read += n;
        lastRead = last;
        std::this_thread::yield();
    }

    EXPECT_EQ (mismatched, 0);
    EXPECT_EQ (outOfOrder, 0);
    EXPECT_GT (gaps, 0) << "the reader's stalls overflowed the FIFO";
}

TEST (ProcessorConcurrency, AutomationOnTheAudioThreadStaysOutOfTheUserEditsUndoHistory)
{
    ZovezAudioProcessor p;
    p.prepareToPlay (48000.0, 256);

    // Before each block the audio thread applies a host's automation of two
    // lanes, as JUCE's VST3 wrapper applies what it reads from the host's
    // parameter queues; meanwhile the user edits another band's gain, step
    // by step, and the parameter tree is flushed (its timer, the editor's
    // tick, a host's save) on the message thread.
    auto* laneA = p.apvts.getParameter ("b04_gain");
    auto* laneB = p.apvts.getParameter ("b06_freq");
    auto* edited = p.apvts.getParameter ("b02_gain");
    const float editedBefore = edited->getValue();

    constexpr int edits = 20;
    {
        AudioThread audio (p, 256, [laneA, laneB] (juce::AudioBuffer<float>& b, int64_t position)
                           {
                               b.clear();
                               const float x = (float) ((position / 256) % 100) / 99.0f;
                               laneA->setValueNotifyingHost (x);
                               laneB->setValueNotifyingHost (1.0f - x);
                           });

        for (int i = 0; i < edits; ++i)
        {
            const int blocksBefore = audio.blocks.load();

            while (audio.blocks.load() < blocksBefore + 20)
            {
                (void) p.apvts.copyState();
                std::this_thread::yield();
            }

            p.undoManager.beginNewTransaction();
            edited->beginChangeGesture();
            edited->setValueNotifyingHost ((float) (i + 1) / (float) (edits + 1));
            edited->endChangeGesture();
            (void) p.apvts.copyState();
        }
    }

    (void) p.apvts.copyState();
    const float automatedA = laneA->getValue(), automatedB = laneB->getValue();
    EXPECT_EQ (p.undoManager.getUndoDescriptions().size(), edits);

    for (int i = 0; i < edits; ++i)
        ASSERT_TRUE (p.undoManager.undo());

    EXPECT_EQ (edited->getValue(), editedBefore);
    EXPECT_EQ (laneA->getValue(), automatedA);
    EXPECT_EQ (laneB->getValue(), automatedB);
}

TEST (ProcessorConcurrency, AHostsChangeMadeWhileTheTreeWritesAnOlderValueKeepsItsValueAndStaysOutOfTheHistory)
{
    // The audio thread may change a parameter between the parameter tree's
    // read of its value and the tree's listeners hearing of the write: here
    // it does so every time, from a listener heard first.
    ZovezAudioProcessor p;
    auto* lane = p.apvts.getParameter ("b04_gain");
    float hostValue = 0.1f;

    struct HostWritesDuringTheFlush : juce::ValueTree::Listener
    {
        std::function<void()> write;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { write(); }
    } listener;

    listener.write = [&]
    {
        hostValue += 0.1f;
        std::thread audioThread ([&] { lane->setValueNotifyingHost (hostValue); });
        audioThread.join();
    };

    std::thread ([&] { lane->setValueNotifyingHost (hostValue); }).join();
    p.apvts.state.addListener (&listener);

    for (int flush = 0; flush < 5; ++flush)
        (void) p.apvts.copyState();

    p.apvts.state.removeListener (&listener);

    EXPECT_FLOAT_EQ (lane->getValue(), hostValue);
    EXPECT_FALSE (p.undoManager.canUndo());
}
