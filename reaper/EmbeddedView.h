#pragma once

#include <juce_graphics/juce_graphics.h>

class ZovezAudioProcessor;

/** Draws the small, passive picture REAPER shows in its FX panels: the summed
    response of the main curve (Stereo, Mid and Left bands) with a faint fill,
    the zero line, a dot per enabled band, and "LIN" or "HQ" in a linear mode.
    Everything is read fresh from the processor (band snapshot, "graphRange",
    "bypass", mode); bypass dims curve, fill and dots.

    area is in logical pixels; the graphics context carries any scaling.
    Message thread (reads the state tree).
*/
void paintEmbeddedView (juce::Graphics& g, juce::Rectangle<int> area, const ZovezAudioProcessor& processor);
