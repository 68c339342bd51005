#pragma once

#include <juce_core/juce_core.h>

/** The editor's texts for decibels and hertz, used by value boxes, the LEVEL
    MATCH display and the graph's labels. Pure; "." as decimal point always.
*/

/** "+3.0 dB", "-6.5 dB", "0.0 dB": one decimal, "+" only above 0.05. */
juce::String formatGainText (double dB);

/** "2.50 kHz" below 10 kHz, "10.0 kHz" from there; below 1 kHz up to six
    significant digits without trailing zeros: "440 Hz", "57.1235 Hz". */
juce::String formatFrequencyText (double hz);
