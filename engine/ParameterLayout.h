#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The 174 host parameters: seven per band (b01_on .. b24_ch) then the six
    globals "scale", "output", "match", "bypass", "delta", "monitor". The
    parameters are the single source of truth for the band settings.
    Everything here is pure and may run on any thread.
*/

/** Parameter suffixes of one band, in host order. */
inline constexpr const char* bandParamSuffixes[7] = { "on", "type", "freq", "gain", "q", "slope", "ch" };
inline constexpr int numBandParams = 7;
inline constexpr int numParameters = 24 * numBandParams + 6;

/** "b" + (bandIndex + 1) padded to two digits + "_" + suffix; bandIndex is 0..23. */
juce::String bandParamID (int bandIndex, const char* suffix);

/** A float range start..end whose normalised value maps logarithmically,
    computed in single precision; snapping only clamps. */
juce::NormalisableRange<float> makeLogRange (float start, float end);

juce::String frequencyValueToText (float value, int maximumLength = 0);
juce::String gainValueToText (float value, int maximumLength = 0);
juce::String qValueToText (float value, int maximumLength = 0);
juce::String scaleValueToText (float value, int maximumLength = 0);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
