#include "ValueText.h"

juce::String formatGainText (double dB)
{
    // The sign test is strictly above 0.05 although 0.05 itself rounds to 0.1.
    return juce::String (dB > 0.05 ? "+" : "") + juce::String (dB, 1) + " dB";
}

juce::String formatFrequencyText (double hz)
{
    if (hz >= 1000.0)
        return juce::String (hz / 1000.0, hz < 10000.0 ? 2 : 1) + " kHz";

    // Zero decimal places gives a stream's general notation (six significant digits).
    return juce::String (hz, 0) + " Hz";
}
