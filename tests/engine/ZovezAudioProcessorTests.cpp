/*
 * Tests ZovezAudioProcessor: bus layouts, host-facing defaults, how raw parameter values become
 * band and processing snapshots, mode switching and latency, chunking of large blocks, the
 * analyser FIFO, kernel hand-over, and realtime behaviour. The first group drives a
 * default-constructed processor through its parameter tree. The second group uses Prepared to stop
 * the background kernel builder before prepareToPlay, so each test decides which kernel reaches
 * the engine through pendingKernel. The realtime tests wrap processBlock and a parameter listener
 * in RealtimeGuard, which counts the allocations and locks made while it is alive.
 */
#include <gtest/gtest.h>

#include "engine/ParameterLayout.h"
#include "engine/ZovezAudioProcessor.h"

#include <limits>
#include <mutex>
#include <thread>

namespace
{
    class ProcessorTest : public ::testing::Test
    {
    protected:
        ZovezAudioProcessor processor;

        // Stores straight into the raw atomic and skips the parameter's normalisation and range.
        // Values such as 6.9 for a choice or NaN therefore reach the snapshot code unchanged.
        void setRaw (const juce::String& id, float value)
        {
            processor.apvts.getRawParameterValue (id)->store (value);
        }
    };

    using Layout = juce::AudioProcessor::BusesLayout;

    // Builds a layout with exactly one input bus and one output bus. Only the channel sets vary
    // between the cases.
    Layout makeLayout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
    {
        Layout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    }
}

TEST_F (ProcessorTest, AcceptsOnlyMatchingMonoOrStereoBuses)
{
    using Set = juce::AudioChannelSet;
    EXPECT_TRUE (processor.isBusesLayoutSupported (makeLayout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (processor.isBusesLayoutSupported (makeLayout (Set::mono(), Set::mono())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (makeLayout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (makeLayout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (makeLayout (Set::create5point1(), Set::create5point1())));

    // A layout with an output but no input bus must be rejected as well.
    Layout noInput;
    noInput.outputBuses.add (Set::stereo());
    EXPECT_FALSE (processor.isBusesLayoutSupported (noInput));
}

TEST_F (ProcessorTest, HostFacingBasics)
{
    EXPECT_EQ (processor.getName(), "Zovez");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_FALSE (processor.getProgramName (0).isEmpty());
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    ASSERT_NE (processor.getBypassParameter(), nullptr);
    // The host bypass must be the same object as the tree's "bypass" parameter, not a separate
    // one.
    EXPECT_EQ (processor.getBypassParameter(), processor.apvts.getParameter ("bypass"));
}

TEST_F (ProcessorTest, SnapshotTruncatesAndClampsRawValues)
{
    // The expectations show truncation, not rounding: 6.9 reads as index 6 (notch) and slope 2.99
    // as index 2, reported as 18 dB/oct.
    setRaw ("b01_type", 6.9f);
    setRaw ("b01_slope", 2.99f);
    // The switch threshold lies strictly above 0.5: 0.5 reads as off, 0.51 as on.
    setRaw ("b01_on", 0.5f);
    setRaw ("b02_on", 0.51f);
    // Out-of-range indices clamp to the nearest end: channel 9 becomes right and type -4 becomes
    // bell, the first type.
    setRaw ("b02_ch", 9.0f);
    setRaw ("b03_type", -4.0f);
    setRaw ("scale", 50.0f);

    const auto s = processor.getBandSnapshot();
    EXPECT_EQ (s.bands[0].type, FilterType::notch);
    EXPECT_EQ (s.bands[0].slopeDbPerOct, 18);
    EXPECT_FALSE (s.bands[0].enabled);
    EXPECT_TRUE (s.bands[1].enabled);
    EXPECT_EQ (s.bands[1].channel, ChannelMode::right);
    EXPECT_EQ (s.bands[2].type, FilterType::bell);
    EXPECT_DOUBLE_EQ (s.scale, 0.5);
}

TEST_F (ProcessorTest, ProcessingSnapshotClampsModeButNotListenedBand)
{
    // Mode clamps into its range (7 becomes linearHQ, -1 becomes zeroLatency). listenedBand is
    // passed through as set, so 5 stays 5.
    processor.mode = 7;
    processor.listenedBand = 5;
    EXPECT_EQ (processor.getProcessingSnapshot().mode, EqMode::linearHQ);
    EXPECT_EQ (processor.getProcessingSnapshot().listenedBand, 5);
    processor.mode = -1;
    EXPECT_EQ (processor.getProcessingSnapshot().mode, EqMode::zeroLatency);
}

TEST_F (ProcessorTest, NonFiniteValuesNeverReachTheRecords)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const BandParams defaults;

    const auto expectDefaultBand = [&defaults] (const BandParams& band)
    {
        EXPECT_EQ (band.enabled, defaults.enabled);
        EXPECT_EQ (band.type, defaults.type);
        EXPECT_DOUBLE_EQ (band.frequency, defaults.frequency);
        EXPECT_DOUBLE_EQ (band.gainDb, defaults.gainDb);
        EXPECT_DOUBLE_EQ (band.q, defaults.q);
        EXPECT_EQ (band.slopeDbPerOct, defaults.slopeDbPerOct);
        EXPECT_EQ (band.channel, defaults.channel);
    };

    // Through the parameter objects, as a host would send them: the float
    // parameters pass NaN on to their raw values, the choices round it.
    for (const char* suffix : bandParamSuffixes)
        processor.apvts.getParameter (bandParamID (4, suffix))->setValueNotifyingHost (nan);

    // NaN sent through the host path must leave scale at 1.0 and output at 0 dB, which is what the
    // assertions below check.
    for (const char* id : { "scale", "output" })
        processor.apvts.getParameter (id)->setValueNotifyingHost (nan);

    auto s = processor.getProcessingSnapshot();
    const auto& viaHost = s.bands.bands[4];
    EXPECT_DOUBLE_EQ (viaHost.frequency, defaults.frequency);
    EXPECT_DOUBLE_EQ (viaHost.gainDb, defaults.gainDb);
    EXPECT_DOUBLE_EQ (viaHost.q, defaults.q);
    EXPECT_TRUE (viaHost.type >= 0 && viaHost.type < FilterType::count);
    EXPECT_TRUE (viaHost.channel >= 0 && viaHost.channel < ChannelMode::count);
    EXPECT_DOUBLE_EQ (s.bands.scale, 1.0);
    EXPECT_DOUBLE_EQ (s.outputDb, 0.0);

    // Straight into the raw values: every field falls back to its default.
    for (const char* suffix : bandParamSuffixes)
        setRaw (bandParamID (5, suffix), nan);
    // Band 5 gets NaN and band 6 gets -inf. Both must come back field for field equal to a
    // default-constructed BandParams.
    for (const char* suffix : bandParamSuffixes)
        setRaw (bandParamID (6, suffix), -inf);
    // Infinite switches and choices also fall back, to level match on, bypass and delta off and
    // monitor 0.
    for (const char* id : { "match", "bypass", "delta", "monitor" })
        setRaw (id, inf);

    s = processor.getProcessingSnapshot();
    expectDefaultBand (s.bands.bands[5]);
    expectDefaultBand (s.bands.bands[6]);
    EXPECT_TRUE (s.levelMatch);
    EXPECT_FALSE (s.bypass);
    EXPECT_FALSE (s.delta);
    EXPECT_EQ (s.monitor, 0);
}

TEST_F (ProcessorTest, SetModeClampsAndWritesTheStateProperty)
{
    // Each pair is input and expected mode: 5 clamps to 2, -3 clamps to 0, 1 stays 1. The clamped
    // value must reach both the atomic and the "mode" property of the saved state.
    const std::pair<int, int> cases[] = { { 5, 2 }, { -3, 0 }, { 1, 1 } };
    for (auto [in, expected] : cases)
    {
        processor.setMode (in);
        EXPECT_EQ (processor.mode.load(), expected);
        EXPECT_EQ ((int) processor.apvts.state.getProperty ("mode"), expected);
    }
}

//==============================================================================
// Processing, latency, analyser and kernel hand-over.

#include "engine/FirKernel.h"
#include "tests/RealtimeGuard.h"
#include "tests/engine/ProcessorTestSupport.h"

namespace
{
    using Access = ZovezAudioProcessorTestAccess;
    using processor_test::fillSine;
    using processor_test::setParam;

    /** A processor prepared for a layout, with its builder stopped so tests own the kernel hand-over. */
    struct Prepared
    {
        // Order matters. The layout is set and the builder stopped before setMode and
        // prepareToPlay, so the first prepare already uses the chosen mode and layout and no built
        // kernel can arrive behind the test's back.
        Prepared (double fs, int block, int mode, bool mono = false, bool stopBuilder = true)
        {
            if (mono)
            {
                juce::AudioProcessor::BusesLayout layout;
                layout.inputBuses.add (juce::AudioChannelSet::mono());
                layout.outputBuses.add (juce::AudioChannelSet::mono());
                p.setBusesLayout (layout);
            }

            if (stopBuilder)
                Access::stopBuilder (p);

            p.setMode (mode);
            p.prepareToPlay (fs, block);
        }

        ZovezAudioProcessor p;
    };

    bool holds (const PartitionedConvolver& c, const FirKernel* k)
    {
        // Checks all three slots, because a handed-over kernel may sit in next or previous while a
        // crossfade is running.
        return c.getCurrentKernel() == k || c.getNextKernel() == k || c.getPreviousKernel() == k;
    }

    // Heap-allocates a kernel flagged as identity, with the length and partitioning that
    // firLengthFor gives for the mode and rate. Tests that see one retired pop it and delete it
    // themselves.
    FirKernel* identityKernel (int mode, double fs)
    {
        auto* k = new FirKernel();
        k->sampleRate = fs;
        k->length = firLengthFor (mode, fs);
        k->partitionSize = FirKernel::partitionSizeFor (k->length);
        k->numPartitions = FirKernel::numPartitionsFor (k->length);
        k->identity = true;
        return k;
    }
}

TEST (ProcessorProcessing, PassesInputUnchangedBeforePrepare)
{
    // Never prepared: processBlock must leave every sample bit-exact, which is checked with
    // ASSERT_EQ rather than a tolerance.
    ZovezAudioProcessor p;
    juce::AudioBuffer<float> buffer (2, 64);
    int64_t phase = 0;
    fillSine (buffer, 1000.0, 48000.0, 0.5f, phase);
    juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));
}

TEST (ProcessorProcessing, ReportsTheLatencyOfEachModeAtEveryRate)
{
    struct Case { double fs; int mode; int latency; };
    // The FIR latencies scale with the rate. At 48 kHz linear is 9216 and linearHQ 36864; each
    // doubling of the rate doubles both.
    const Case cases[] = {
        { 48000.0, EqMode::zeroLatency, 0 },  { 48000.0, EqMode::linear, 9216 },   { 48000.0, EqMode::linearHQ, 36864 },
        { 96000.0, EqMode::linear, 18432 },   { 96000.0, EqMode::linearHQ, 73728 },
        { 192000.0, EqMode::linear, 36864 },  { 192000.0, EqMode::linearHQ, 147456 },
    };

    for (const auto& c : cases)
    {
        Prepared prepared (c.fs, 256, c.mode);
        EXPECT_EQ (prepared.p.getLatencySamples(), c.latency) << c.fs << " mode " << c.mode;
    }
}

TEST (ProcessorProcessing, ReportsTheNewLatencyAtTheBlockAfterTheSwitchCompletes)
{
    Prepared prepared (48000.0, 256, EqMode::zeroLatency);
    auto& p = prepared.p;
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    int64_t phase = 0;

    // The mode changes while running. The latency must stay 0 until the block after the switch has
    // finished.
    p.setMode (EqMode::linear);

    // Fade-out 480 samples, switch at the sub-block starting at 512: reported at block 3.
    for (int block = 0; block < 4; ++block)
    {
        // With 256-sample blocks, blocks 0 and 1 cover samples 0 to 511 and hold the 480-sample
        // fade-out. The switch falls in block 2, so 9216 first shows after block 3.
        fillSine (buffer, 1000.0, 48000.0, 0.5f, phase);
        p.processBlock (buffer, midi);
        EXPECT_EQ (p.getLatencySamples(), block < 3 ? 0 : 9216) << "after block " << block;
    }
}

TEST (ProcessorProcessing, EveryParameterChangeReachesTheNextBlock)
{
    // The processor reads the parameters only after one changed: each change,
    // one parameter at a time, must reach the engine with the next block.
    Prepared prepared (48000.0, 64, EqMode::zeroLatency);
    // Two rounds, so that every parameter is flipped both ways across 0.5.
    auto& p = prepared.p;
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    const auto expectSameSnapshot = [] (const ProcessingSnapshot& a, const ProcessingSnapshot& b, const juce::String& id)
    {
        EXPECT_TRUE (a.bands == b.bands) << id;
        EXPECT_EQ (a.levelMatch, b.levelMatch) << id;
        EXPECT_EQ (a.outputDb, b.outputDb) << id;
        EXPECT_EQ (a.bypass, b.bypass) << id;
        EXPECT_EQ (a.delta, b.delta) << id;
        EXPECT_EQ (a.monitor, b.monitor) << id;
        EXPECT_EQ (a.listenedBand, b.listenedBand) << id;
        EXPECT_EQ (a.mode, b.mode) << id;
    };

    for (int round = 0; round < 2; ++round)
    {
        for (auto* parameter : p.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            ASSERT_NE (ranged, nullptr);

            // Across the middle, so that every switch and choice changes too.
            ranged->setValueNotifyingHost (ranged->getValue() < 0.5f ? 0.8f : 0.2f);
            // After each single change one block is processed. The engine's snapshot must then
            // equal a fresh read of the parameters, field for field.
            buffer.clear();
            p.processBlock (buffer, midi);
            expectSameSnapshot (Access::engine (p).getSnapshot(), p.getProcessingSnapshot(), ranged->paramID);
        }
    }

    // The listened band and the mode are no parameters: read every block.
    p.listenedBand = 3;
    // listenedBand is no parameter and triggers no change notice, yet it must still reach the
    // engine in the very next block.
    p.processBlock (buffer, midi);
    EXPECT_EQ (Access::engine (p).getSnapshot().listenedBand, 3);
}

TEST (ProcessorProcessing, ChunksBlocksLargerThanThePreparedSize)
{
    Prepared prepared (48000.0, 1024, EqMode::zeroLatency);
    // The work size follows the prepared block but does not go below 512: a prepare with 64 gives
    // 512.
    EXPECT_EQ (Access::workSize (prepared.p), 1024);

    Prepared small (48000.0, 64, EqMode::zeroLatency);
    EXPECT_EQ (Access::workSize (small.p), 512);

    // A 2000-sample block after a 1024 prepare equals the same audio in 1024 + 976.
    auto& p = prepared.p;
    // An enabled band with 9 dB gain and level match off, so the output differs from the input and
    // a chunking error would show in the samples.
    setParam (p, "b01_on", 1.0f);
    setParam (p, "b01_gain", 9.0f);
    setParam (p, "match", 0.0f);
    // Prepared again after the parameter changes, matching the reference, which is prepared only
    // once its parameters are set.
    p.prepareToPlay (48000.0, 1024);

    ZovezAudioProcessor reference;
    Access::stopBuilder (reference);
    setParam (reference, "b01_on", 1.0f);
    setParam (reference, "b01_gain", 9.0f);
    setParam (reference, "match", 0.0f);
    reference.prepareToPlay (48000.0, 1024);

    juce::AudioBuffer<float> big (2, 2000), a (2, 1024), b (2, 976);
    juce::MidiBuffer midi;
    int64_t phase = 0, phaseRef = 0;
    fillSine (big, 1000.0, 48000.0, 0.3f, phase);
    fillSine (a, 1000.0, 48000.0, 0.3f, phaseRef);
    fillSine (b, 1000.0, 48000.0, 0.3f, phaseRef);
    // 2000 exceeds the 1024 work size. The result must equal, sample for sample, the reference fed
    // 1024 and then 976.
    p.processBlock (big, midi);
    reference.processBlock (a, midi);
    reference.processBlock (b, midi);

    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ (big.getSample (0, i), i < 1024 ? a.getSample (0, i) : b.getSample (0, i - 1024)) << i;
}

TEST (ProcessorProcessing, AnalyserInputTraceIsDelayedByTheReportedLatency)
{
    for (int mode : { EqMode::zeroLatency, EqMode::linearHQ })
    {
        Prepared prepared (48000.0, 512, mode);
        auto& p = prepared.p;
        const int latency = p.getLatencySamples();

        // An impulse in the input shows up in the input trace after exactly the latency.
        const int total = latency + 1024;
        // The impulse at sample 10 of block 0 must first appear in the input trace at sample 10 +
        // latency. For zeroLatency that is 10.
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        std::vector<float> pre (8192), post (8192);
        int position = 0, found = -1;

        for (int block = 0; position < total; ++block)
        {
            buffer.clear();
            if (block == 0)
            {
                buffer.setSample (0, 10, 1.0f);
                buffer.setSample (1, 10, 1.0f);
            }
            p.processBlock (buffer, midi);

            // The FIFO is drained after every block, so it never overflows here and position
            // counts every sample read.
            const int n = p.readAnalyserSamples (pre.data(), post.data(), 8192);
            for (int i = 0; i < n; ++i)
                if (pre[(size_t) i] != 0.0f && found < 0)
                    found = position + i;

            position += n;
        }

        EXPECT_EQ (found, 10 + latency) << "mode " << mode;
    }
}

TEST (ProcessorProcessing, AnalyserFifoFillsTo8191AndDropsTheRest)
{
    Prepared prepared (48000.0, 512, EqMode::zeroLatency);
    auto& p = prepared.p;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (int block = 0; block < 20; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            // Channel 0 carries a ramp and channel 1 silence. The analyser's mono mix is then half
            // the ramp, hence the factor 0.5 below.
            buffer.setSample (0, i, (float) (block * 512 + i) * 1e-5f);
            buffer.setSample (1, i, 0.0f);
        }
        p.processBlock (buffer, midi);
    }

    std::vector<float> pre (8192), post (8192);
    // 20 blocks of 512 give 10240 samples. Only 8191 fit, the first 8191 written; the rest of the
    // writes are dropped, so pre[0] is sample 0 and pre[8190] is sample 8190.
    EXPECT_EQ (p.readAnalyserSamples (pre.data(), post.data(), 8192), 8191);
    EXPECT_NEAR (pre[0], 0.0f, 1e-9f);                      // the oldest samples come first
    EXPECT_NEAR (pre[8190], 8190 * 1e-5f * 0.5f, 1e-6f);   // mono mix of (x, 0)
    EXPECT_EQ (p.readAnalyserSamples (pre.data(), post.data(), 8192), 0);
}

TEST (ProcessorProcessing, AnalyserFifoDropsOnlyWhatFindsItFull)
{
    // Blocks written and reads of a given size, in the order a message thread
    // and an audio thread might interleave them. Every sample carries its own
    // number; the stream read must be exactly what a FIFO of 8191 samples gives
    // that writes what fits and drops only the rest of the block.
    struct Step { int blocks, readSize; };
    // Each step writes blocks and then reads readSize. Example {16, 100}: 8192 samples find room
    // for 8191; reading 100 frees 100, so the next block writes only 100 of its 512, and the
    // following block fits whole.
    const std::vector<std::vector<Step>> scripts {
        { { 20, 8192 }, { 1, 8192 } },                       // overflow, read all, refill
        { { 16, 100 }, { 1, 8192 }, { 1, 8192 } },           // full, room for 100, then a block that fits
        { { 15, 8192 }, { 1, 8192 } },                       // 7680 fit without a drop
        { { 16, 1 }, { 1, 8192 } },                          // room for a single sample
        { { 3, 700 }, { 14, 3000 }, { 2, 5000 }, { 9, 8192 } },
    };

    constexpr int blockSize = 512, capacity = 8191;

    for (size_t c = 0; c < scripts.size(); ++c)
    {
        Prepared prepared (48000.0, blockSize, EqMode::zeroLatency);
        auto& p = prepared.p;
        // Level match off. The test then expects the pre and post traces to be equal sample for
        // sample.
        setParam (p, "match", 0.0f);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        std::vector<float> pre (8192), post (8192);
        std::vector<int> model, expected, read;   // the model FIFO's numbers, and both streams
        int position = 0;

        for (const auto& step : scripts[c])
        {
            for (int b = 0; b < step.blocks; ++b, position += blockSize)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    // Sample numbers divided by 2^24 are exact in float for numbers below 2^24, so
                    // multiplying by 2^24 recovers each number without loss.
                    const float v = (float) (position + i) / (float) (1 << 24);
                    buffer.setSample (0, i, v);
                    buffer.setSample (1, i, v);
                }

                p.processBlock (buffer, midi);

                // Models the FIFO: a block writes what fits and drops the rest of that block,
                // never older samples.
                for (int i = 0; i < blockSize && (int) model.size() < capacity; ++i)
                    model.push_back (position + i);
            }

            const int n = p.readAnalyserSamples (pre.data(), post.data(), step.readSize);
            for (int i = 0; i < n; ++i)
            {
                read.push_back ((int) (pre[(size_t) i] * (float) (1 << 24)));
                EXPECT_EQ (pre[(size_t) i], post[(size_t) i]);
            }

            // A read takes at most readSize of the oldest samples held, as the model does here.
            const auto taken = std::min ((size_t) step.readSize, model.size());
            expected.insert (expected.end(), model.begin(), model.begin() + (std::ptrdiff_t) taken);
            model.erase (model.begin(), model.begin() + (std::ptrdiff_t) taken);
        }

        EXPECT_EQ (read, expected) << "script " << c;
    }
}

TEST (ProcessorKernels, AcceptsOnlyKernelsOfTheEnginesLengthAndExactRate)
{
    Prepared prepared (48000.0, 256, EqMode::linear);
    auto& p = prepared.p;
    auto& engine = Access::engine (p);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    // Same length, other rate: retired.
    auto* wrongRate = identityKernel (EqMode::linear, 44100.0);
    // Same length, but 44.1 kHz against an engine prepared at 48 kHz. The block must clear
    // pendingKernel and push the kernel onto retiredKernels.
    p.pendingKernel = wrongRate;
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.pendingKernel.load(), nullptr);
    EXPECT_EQ (engine.retiredKernels.pop(), wrongRate);
    delete wrongRate;

    // A fitting kernel goes to the running convolver.
    auto* fitting = identityKernel (EqMode::linear, 48000.0);
    // A kernel of matching length and rate goes to the linear convolver and nothing is retired.
    p.pendingKernel = fitting;
    p.processBlock (buffer, midi);
    EXPECT_EQ (engine.retiredKernels.pop(), nullptr);
    EXPECT_TRUE (holds (engine.convolverFor (EqMode::linear), fitting));

    // A LINEAR HQ kernel while running LINEAR with no switch pending: retired.
    auto* otherMode = identityKernel (EqMode::linearHQ, 48000.0);
    // Eight blocks let the fitting kernel finish taking over, so that the next kernel is judged
    // against a settled linear convolver.
    for (int i = 0; i < 8; ++i)   // let the fitting kernel take over first
        p.processBlock (buffer, midi);
    p.pendingKernel = otherMode;
    p.processBlock (buffer, midi);
    EXPECT_EQ (engine.retiredKernels.pop(), otherMode);
    delete otherMode;
}

TEST (ProcessorKernels, KernelForTheModeBeingSwitchedToIsParkedAndHandedOver)
{
    Prepared prepared (48000.0, 256, EqMode::linear);
    auto& p = prepared.p;
    auto& engine = Access::engine (p);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    // With a switch to linearHQ pending, a linear kernel is retired. A linearHQ kernel is parked
    // in the engine until the switch takes place.
    p.setMode (EqMode::linearHQ);

    auto* linearKernel = identityKernel (EqMode::linear, 48000.0);
    p.pendingKernel = linearKernel;
    p.processBlock (buffer, midi);
    EXPECT_EQ (engine.retiredKernels.pop(), linearKernel);
    delete linearKernel;

    auto* hqKernel = identityKernel (EqMode::linearHQ, 48000.0);
    p.pendingKernel = hqKernel;
    p.processBlock (buffer, midi);
    EXPECT_EQ (engine.parkedKernel, hqKernel);

    // After four more blocks the switch has finished: parkedKernel is cleared and the linearHQ
    // convolver holds the parked kernel.
    for (int i = 0; i < 4; ++i)
        p.processBlock (buffer, midi);

    EXPECT_EQ (engine.getCurrentMode(), EqMode::linearHQ);
    EXPECT_EQ (engine.parkedKernel, nullptr);
    EXPECT_TRUE (holds (engine.convolverFor (EqMode::linearHQ), hqKernel));
}

TEST (ProcessorRealtime, ProcessBlockNeitherAllocatesNorLocksUnderAHostsConditions)
{
    // Block sizes that change every call (0 included), every rate, mono and
    // stereo, parameter changes in every block, mode switches, listening,
    // bypass and a prepare in between; the builder hands kernels over meanwhile.
    const int blockSizes[] = { 1, 7, 64, 333, 4096, 0 };

    // The block sizes cycle through 1 to 4096 and 0. The value 4096 is above the prepared 512 and
    // 256, so chunking runs under the guard too.
    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (bool mono : { false, true })
        {
            // The builder is left running here, unlike in the other Prepared tests, so real
            // kernels arrive during the loop.
            Prepared prepared (fs, 512, EqMode::zeroLatency, mono, false);
            auto& p = prepared.p;
            const int channels = mono ? 1 : 2;
            juce::AudioBuffer<float> buffer (channels, 4096);
            juce::MidiBuffer midi;
            // A fixed seed makes the random parameter changes repeat from run to run.
            juce::Random random (42);
            int64_t phase = 0;
            size_t allocations = 0, locks = 0;
            int latencyChanges = 0, lastLatency = p.getLatencySamples();
            bool finite = true;

            for (int block = 0; block < 360; ++block)
            {
                for (auto* param : p.getParameters())
                    if (random.nextInt (6) == 0)
                        param->setValueNotifyingHost (random.nextFloat());

                setParam (p, "output", -12.0f);
                // Bypass toggles every 30 blocks, listening is on in one of every three 45-block
                // stretches, and the mode steps 0, 1, 2 every 60 blocks.
                setParam (p, "bypass", (block / 30) % 2 == 1 ? 1.0f : 0.0f);
                p.listenedBand = (block / 45) % 3 == 1 ? random.nextInt (24) : -1;

                if (block % 60 == 0)
                    p.setMode ((block / 60) % 3);

                // A second prepare with a smaller block, half-way through, while processing
                // continues.
                if (block == 180)
                    p.prepareToPlay (fs, 256);

                const int blockSize = blockSizes[block % 6];
                // Wraps the existing channel pointers with blockSize samples, so no buffer is
                // allocated per block.
                juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, blockSize);
                fillSine (view, 700.0, fs, 0.2f, phase);

                {
                    RealtimeGuard guard;
                    p.processBlock (view, midi);

                    // The only lock allowed is JUCE's, when a changed latency is reported.
                    if (p.getLatencySamples() != lastLatency)
                    {
                        // A block that changes the reported latency may lock inside JUCE's latency
                        // report. Its locks are not counted, but its allocations still are.
                        ++latencyChanges;
                        lastLatency = p.getLatencySamples();
                    }
                    else
                    {
                        // Locks from blocks that kept the latency unchanged are counted, and the
                        // total must be zero.
                        locks += guard.locks();
                    }

                    allocations += guard.allocations();
                }

                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        finite = finite && std::isfinite (view.getSample (ch, i));

                // Gives the builder thread time to deliver kernels. Without it, few hand-overs
                // would happen inside the measured blocks.
                if (block % 20 == 0)
                    juce::Thread::sleep (20);   // let the builder hand kernels over
            }

            const auto where = juce::String (fs) + (mono ? " mono" : " stereo");
            EXPECT_EQ (allocations, 0u) << where;
            EXPECT_EQ (locks, 0u) << where;
            EXPECT_TRUE (finite) << where;
            // At least one latency change proves that the mode switches actually completed during
            // the run.
            EXPECT_GT (latencyChanges, 0) << where;
        }
    }
}

TEST (ProcessorRealtime, TheGuardSeesAllocationsAndLocks)
{
    std::mutex mutex;
    { std::lock_guard<std::mutex> lock (mutex); }   // the interposer looks itself up on first use

    // A static volatile pointer keeps the allocation from being optimised away, so the guard has a
    // real new to count.
    static int* volatile escaped = nullptr;
    // The guard starts after the first lock, so the interposer's own lookup is not counted. Inside
    // it, one allocation and one lock are expected.
    RealtimeGuard guard;
    escaped = new int (3);
    delete escaped;
    { std::lock_guard<std::mutex> lock (mutex); }

    EXPECT_EQ (guard.allocations(), 1u);
#if ! defined (__SANITIZE_THREAD__)
    // The lock count is checked only when not built with ThreadSanitizer.
    EXPECT_EQ (guard.locks(), 1u);
#endif
}

TEST (ProcessorRealtime, TheEditRecorderTakesAHostsChangeOnTheAudioThreadWithoutAllocatingOrLocking)
{
    // JUCE's VST3 wrapper calls every parameter listener on the audio thread
    // for a playing host's changes: what the recorder does in that call.
    ZovezAudioProcessor p;
    // The recorder listens to the tree's parameters and records edits into this undo manager.
    juce::UndoManager undoManager;
    ParameterEditRecorder recorder (p.apvts, undoManager);
    juce::AudioProcessorParameter::Listener& listener = recorder;
    size_t allocations = 0, locks = 0;

    // The listener is called on a separate thread standing in for the audio thread. setValue runs
    // before the guard, so only the listener call itself is measured.
    std::thread audioThread ([&]
    {
        for (auto* parameter : p.getParameters())
        {
            parameter->setValue (0.75f);
            RealtimeGuard guard;
            listener.parameterValueChanged (parameter->getParameterIndex(), 0.75f);
            allocations += guard.allocations();
            locks += guard.locks();
        }
    });
    audioThread.join();

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);

    (void) p.apvts.copyState(); // the changes reach the state on the message thread
    // After copyState, the test expects that these host changes have added no commands to the undo
    // manager.
    EXPECT_EQ (undoManager.getNumberOfUnitsTakenUpByStoredCommands(), 0);
}
