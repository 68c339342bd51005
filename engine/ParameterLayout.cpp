/*
 * Builds the host parameter layout of 24 bands with seven parameters each, then six globals. Band
 * IDs come from bandParamID, frequency and Q use log-mapped ranges, and each float parameter shows
 * its value through one of the text formatters here. createParameterLayout puts these helpers
 * together.
 */
#include "ParameterLayout.h"

#include "BandParams.h"

#include <cmath>

juce::String bandParamID (int bandIndex, const char* suffix)
{
    // Example: bandIndex 0 with "freq" gives "b01_freq", and bandIndex 23 gives "b24_freq"; the
    // number is one-based and padded to two digits.
    return "b" + juce::String (bandIndex + 1).paddedLeft ('0', 2) + "_" + suffix;
}

juce::NormalisableRange<float> makeLogRange (float start, float end)
{
    // Going from normalised to real computes s·(e/s)^x, so over 10..22000 a value of 0.5 gives
    // about 469 Hz. Going back is the exact inverse. Snapping only clamps to start..end and never
    // rounds to an interval.
    return juce::NormalisableRange<float> (
        start, end,
        [] (float s, float e, float x) { return s * std::pow (e / s, x); },
        [] (float s, float e, float v) { return std::log (v / s) / std::log (e / s); },
        [] (float s, float e, float v) { return v < s ? s : (v > e ? e : v); });
}

// juce::String (double, places) prints fixed notation with N > 0 places and
// six significant digits (%g-like) with 0 places; the float is widened first.
juce::String frequencyValueToText (float value, int)
{
    // Examples: 1500 gives "1.50 kHz", 12000 gives "12.0 kHz", and 250 falls through to "250 Hz".
    if (value >= 1000.0f)
    {
        const float kHz = value / 1000.0f;
        return juce::String ((double) kHz, value < 10000.0f ? 2 : 1) + " kHz";
    }

    return juce::String ((double) value, 0) + " Hz";
}

juce::String gainValueToText (float value, int)
{
    // The plus sign starts above 0.05, so a value that prints as "0.0" has no sign. For example, 3
    // gives "+3.0 dB" and 0.04 gives "0.0 dB"; negative values print their own minus.
    return (value > 0.05f ? "+" : "") + juce::String ((double) value, 1) + " dB";
}

juce::String qValueToText (float value, int)
{
    // Q values below 10 get two places, so 0.71 prints as "0.71", and larger values get one, so
    // 12.5 prints as "12.5".
    return juce::String ((double) value, value < 10.0f ? 2 : 1);
}

juce::String scaleValueToText (float value, int)
{
    // The 0.5 threshold matches rounding to zero places: 0.4 prints "0 %" with no sign, and 100
    // prints "+100 %".
    return (value > 0.5f ? "+" : "") + juce::String ((double) value, 0) + " %";
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using Float = juce::AudioParameterFloat;
    using Choice = juce::AudioParameterChoice;
    using Bool = juce::AudioParameterBool;
    using Attributes = juce::AudioParameterFloatAttributes;

    const juce::StringArray typeChoices { "Bell", "Low Shelf", "High Shelf", "Tilt", "Low Cut", "High Cut", "Notch" };
    const juce::StringArray slopeChoices { "6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct" };
    const juce::StringArray channelChoices { "Stereo", "Mid", "Side", "Left", "Right" };

    // Wraps a formatter in float attributes. Every formatter here ignores its maximum-length
    // argument.
    const auto text = [] (juce::String (*toText) (float, int))
    {
        return Attributes().withStringFromValueFunction (toText);
    };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // The order of the adds sets the host order: each band adds its parameters in
    // bandParamSuffixes order, and the globals follow, for 174 in all.
    for (int b = 0; b < 24; ++b)
    {
        const auto id = [b] (const char* suffix) { return juce::ParameterID { bandParamID (b, suffix), 1 }; };
        const auto name = [b] (const char* shortName) { return "Band " + juce::String (b + 1) + " " + shortName; };

        layout.add (std::make_unique<Bool> (id ("on"), name ("On"), false),
                    std::make_unique<Choice> (id ("type"), name ("Type"), typeChoices, 0),
                    std::make_unique<Float> (id ("freq"), name ("Freq"), makeLogRange (10.0f, 22000.0f), 1000.0f,
                                             text (frequencyValueToText)),
                    std::make_unique<Float> (id ("gain"), name ("Gain"), juce::NormalisableRange<float> (-30.0f, 30.0f),
                                             0.0f, text (gainValueToText)),
                    std::make_unique<Float> (id ("q"), name ("Q"), makeLogRange (0.1f, 40.0f), 1.0f,
                                             text (qValueToText)),
                    std::make_unique<Choice> (id ("slope"), name ("Slope"), slopeChoices, defaultCutSlopeIndex),
                    std::make_unique<Choice> (id ("ch"), name ("Channel"), channelChoices, 0));
    }

    // Scale defaults to +100 %. Output reuses the gain formatter, and monitor reuses the channel
    // choices.
    layout.add (std::make_unique<Float> (juce::ParameterID { "scale", 1 }, "Scale",
                                         juce::NormalisableRange<float> (-100.0f, 100.0f), 100.0f,
                                         text (scaleValueToText)),
                std::make_unique<Float> (juce::ParameterID { "output", 1 }, "Output",
                                         juce::NormalisableRange<float> (-24.0f, 24.0f), 0.0f,
                                         text (gainValueToText)),
                std::make_unique<Bool> (juce::ParameterID { "match", 1 }, "Level Match", true),
                std::make_unique<Bool> (juce::ParameterID { "bypass", 1 }, "Bypass", false),
                std::make_unique<Bool> (juce::ParameterID { "delta", 1 }, "Delta", false),
                std::make_unique<Choice> (juce::ParameterID { "monitor", 1 }, "Monitor", channelChoices, 0));

    return layout;
}
