/*
 * Tests the parameter layout: the format of band parameter ids, the value-to-text formatters for
 * frequency, gain, Q and scale, the log ranges from makeLogRange, and the full parameter list of a
 * ZovezAudioProcessor. The fixture builds one processor per test and finds parameters by id
 * through its apvts. The layout test instead walks getParameters() by index, so it checks host
 * order along with ids, names, ranges, defaults and default texts.
 */
#include <gtest/gtest.h>

#include "engine/ParameterLayout.h"
#include "engine/ZovezAudioProcessor.h"

namespace
{
    // Pairs a formatter with an input value and the exact string it must produce, so one loop can
    // check every formatter.
    struct TextCase
    {
        juce::String (*toText) (float, int);
        float value;
        const char* expected;
    };

    class ParameterLayoutTest : public ::testing::Test
    {
    protected:
        ZovezAudioProcessor processor;

        // Looks a parameter up by id in the processor's state tree; the id is streamed into the
        // failure message so a missing one is named.
        juce::RangedAudioParameter& param (const juce::String& id)
        {
            auto* p = processor.apvts.getParameter (id);
            EXPECT_NE (p, nullptr) << id;
            return *p;
        }
    };
}

// The band index is zero-based; the id adds one and pads to two digits, so index 6 becomes "b07"
// and index 23 becomes "b24".
TEST (BandParamID, PadsTheOneBasedBandNumberToTwoDigits)
{
    EXPECT_EQ (bandParamID (0, "on"), "b01_on");
    EXPECT_EQ (bandParamID (6, "gain"), "b07_gain");
    EXPECT_EQ (bandParamID (9, "freq"), "b10_freq");
    EXPECT_EQ (bandParamID (23, "ch"), "b24_ch");
}

TEST (ValueTexts, MatchTheTableIncludingRoundingTraps)
{
    // These cases pin the points where rounding changes the format. 9999 Hz still prints with two
    // decimals as "10.00 kHz", but 10000 switches to one decimal. Gain 0.05 prints "0.1 dB" with
    // no plus sign, 0.06 prints "+0.1 dB", and -0.04 keeps its minus as "-0.0 dB".
    const TextCase cases[] = {
        { frequencyValueToText, 10.0f, "10 Hz" },       { frequencyValueToText, 440.25f, "440.25 Hz" },
        { frequencyValueToText, 999.0f, "999 Hz" },     { frequencyValueToText, 1000.0f, "1.00 kHz" },
        { frequencyValueToText, 9999.0f, "10.00 kHz" }, { frequencyValueToText, 10000.0f, "10.0 kHz" },
        { frequencyValueToText, 22000.0f, "22.0 kHz" }, { frequencyValueToText, 123.456f, "123.456 Hz" },
        { gainValueToText, 0.0f, "0.0 dB" },            { gainValueToText, 0.04f, "0.0 dB" },
        { gainValueToText, 0.06f, "+0.1 dB" },          { gainValueToText, 0.05f, "0.1 dB" },
        { gainValueToText, -0.04f, "-0.0 dB" },         { gainValueToText, 30.0f, "+30.0 dB" },
        { gainValueToText, -30.0f, "-30.0 dB" },        { gainValueToText, 0.25f, "+0.2 dB" },
        { qValueToText, 0.1f, "0.10" },                 { qValueToText, 1.0f, "1.00" },
        { qValueToText, 9.999f, "10.00" },              { qValueToText, 10.0f, "10.0" },
        { qValueToText, 40.0f, "40.0" },
        { scaleValueToText, 100.0f, "+100 %" },         { scaleValueToText, 0.5f, "0.5 %" },
        { scaleValueToText, 0.6f, "+0.6 %" },           { scaleValueToText, 0.0f, "0 %" },
        { scaleValueToText, -100.0f, "-100 %" },
    };

    // Each formatter gets 0 as its second argument; the value is streamed into any failure message
    // so the failing case can be found.
    for (const auto& c : cases)
        EXPECT_EQ (c.toText (c.value, 0), juce::String (c.expected)) << "value " << c.value;
}

TEST (MakeLogRange, MapsLogarithmicallyAndOnlyClamps)
{
    // The midpoint of a log range is the geometric mean: sqrt (10 * 22000) = sqrt (220000) ≈
    // 469.04.
    const auto freq = makeLogRange (10.0f, 22000.0f);
    EXPECT_NEAR (freq.convertFrom0to1 (0.5f), 469.04f, 0.01f);
    EXPECT_NEAR (freq.convertTo0to1 (469.04f), 0.5f, 1e-5f);
    // snapToLegalValue only clamps to the ends; a value inside the range, such as 1234.567, comes
    // back unchanged rather than snapped to a step.
    EXPECT_FLOAT_EQ (freq.snapToLegalValue (5.0f), 10.0f);
    EXPECT_FLOAT_EQ (freq.snapToLegalValue (30000.0f), 22000.0f);
    EXPECT_FLOAT_EQ (freq.snapToLegalValue (1234.567f), 1234.567f);

    // For Q the geometric mean is sqrt (0.1 * 40) = sqrt (4) = 2.
    EXPECT_NEAR (makeLogRange (0.1f, 40.0f).convertFrom0to1 (0.5f), 2.0f, 1e-5f);
}

TEST_F (ParameterLayoutTest, Has174ParametersInHostOrderWithNamesRangesAndDefaults)
{
    const auto& params = processor.getParameters();
    // 174 = 24 bands × 7 parameters each + 6 global parameters.
    ASSERT_EQ (params.size(), 174);

    struct BandParamCase
    {
        const char* suffix;
        const char* shortName;
        float min, max, defaultValue;
        const char* defaultText;
    };

    const BandParamCase bandCases[] = {
        { "on", "On", 0.0f, 1.0f, 0.0f, "Off" },
        { "type", "Type", 0.0f, 6.0f, 0.0f, "Bell" },
        // 1000 Hz comes back from its normalised float as 999.99994: "1000 Hz".
        { "freq", "Freq", 10.0f, 22000.0f, 1000.0f, "1000 Hz" },
        { "gain", "Gain", -30.0f, 30.0f, 0.0f, "0.0 dB" },
        { "q", "Q", 0.1f, 40.0f, 1.0f, "1.00" },
        { "slope", "Slope", 0.0f, 5.0f, 3.0f, "24 dB/oct" },
        { "ch", "Channel", 0.0f, 4.0f, 0.0f, "Stereo" },
    };

    for (int b = 0; b < 24; ++b)
    {
        for (int k = 0; k < 7; ++k)
        {
            const auto& c = bandCases[k];
            // Each band's seven parameters sit together in the order of bandCases; for example,
            // band 3's "q" (b = 2, k = 4) is at index 18.
            auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[7 * b + k]);
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (p->getParameterID(), bandParamID (b, c.suffix));
            EXPECT_EQ (p->getName (100), "Band " + juce::String (b + 1) + " " + c.shortName);
            EXPECT_EQ (p->getVersionHint(), 1);
            EXPECT_FLOAT_EQ (p->getNormalisableRange().start, c.min);
            EXPECT_FLOAT_EQ (p->getNormalisableRange().end, c.max);
            // The default is compared after converting it back from normalised form; the log
            // ranges do not return the exact value, hence the tolerance.
            EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), c.defaultValue, 1e-3f);
            EXPECT_EQ (p->getCurrentValueAsText(), c.defaultText) << p->getParameterID();
            EXPECT_TRUE (p->isAutomatable());
            EXPECT_EQ (p->getLabel(), "");
        }
    }

    struct GlobalCase
    {
        const char* id;
        const char* name;
        float min, max, defaultValue;
        const char* defaultText;
    };

    const GlobalCase globals[] = {
        { "scale", "Scale", -100.0f, 100.0f, 100.0f, "+100 %" },
        { "output", "Output", -24.0f, 24.0f, 0.0f, "0.0 dB" },
        { "match", "Level Match", 0.0f, 1.0f, 1.0f, "On" },
        { "bypass", "Bypass", 0.0f, 1.0f, 0.0f, "Off" },
        { "delta", "Delta", 0.0f, 1.0f, 0.0f, "Off" },
        { "monitor", "Monitor", 0.0f, 4.0f, 0.0f, "Stereo" },
    };

    for (int i = 0; i < 6; ++i)
    {
        const auto& c = globals[i];
        // The global parameters follow all the band parameters, starting at index 24 × 7 = 168.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[168 + i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), c.id);
        EXPECT_EQ (p->getName (100), c.name);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().start, c.min);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().end, c.max);
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), c.defaultValue, 1e-4f);
        EXPECT_EQ (p->getCurrentValueAsText(), c.defaultText) << c.id;
    }
}

TEST_F (ParameterLayoutTest, ChoiceTextsFollowTheirIndex)
{
    auto& type = param ("b03_type");
    const char* types[] = { "Bell", "Low Shelf", "High Shelf", "Tilt", "Low Cut", "High Cut", "Notch" };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (type.getText (type.convertTo0to1 ((float) i), 100), types[i]);

    auto& slope = param ("b03_slope");
    const char* slopes[] = { "6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct" };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (slope.getText (slope.convertTo0to1 ((float) i), 100), slopes[i]);

    auto& monitor = param ("monitor");
    const char* channels[] = { "Stereo", "Mid", "Side", "Left", "Right" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (monitor.getText (monitor.convertTo0to1 ((float) i), 100), channels[i]);

    // A positive gain prints with a plus sign and a negative one with a minus, on both band gain
    // and output.
    EXPECT_EQ (param ("b01_gain").getText (param ("b01_gain").convertTo0to1 (6.0f), 100), "+6.0 dB");
    EXPECT_EQ (param ("output").getText (param ("output").convertTo0to1 (-3.0f), 100), "-3.0 dB");
}
