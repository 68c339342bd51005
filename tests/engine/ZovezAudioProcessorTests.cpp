#include <gtest/gtest.h>

#include "engine/ParameterLayout.h"
#include "engine/ZovezAudioProcessor.h"

#include <limits>

namespace
{
    class ProcessorTest : public ::testing::Test
    {
    protected:
        ZovezAudioProcessor processor;

        void setRaw (const juce::String& id, float value)
        {
            processor.apvts.getRawParameterValue (id)->store (value);
        }
    };

    using Layout = juce::AudioProcessor::BusesLayout;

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
    EXPECT_EQ (processor.getBypassParameter(), processor.apvts.getParameter ("bypass"));
}

TEST_F (ProcessorTest, SnapshotTruncatesAndClampsRawValues)
{
    setRaw ("b01_type", 6.9f);
    setRaw ("b01_slope", 2.99f);
    setRaw ("b01_on", 0.5f);
    setRaw ("b02_on", 0.51f);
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
    for (const char* suffix : bandParamSuffixes)
        setRaw (bandParamID (6, suffix), -inf);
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
    const std::pair<int, int> cases[] = { { 5, 2 }, { -3, 0 }, { 1, 1 } };
    for (auto [in, expected] : cases)
    {
        processor.setMode (in);
        EXPECT_EQ (processor.mode.load(), expected);
        EXPECT_EQ ((int) processor.apvts.state.getProperty ("mode"), expected);
    }
}
