#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

/** One fill and one 2-px stroked path of 1000 points: the least a window of
    the editor's size that draws a curve costs, the reference the editor's
    painting benchmarks compare against. W x (W / 1.5), as the editor. */
class BareWindow : public juce::Component
{
public:
    explicit BareWindow (int width)
    {
        setSize (width, juce::roundToInt (width / 1.5));
        const float w = (float) getWidth(), h = (float) getHeight();

        // A trace across the width as an analyser draws one: a slow wave
        // with every point up to 2.5 % of the height off it.
        juce::Random random (1);

        for (int i = 0; i < 1000; ++i)
        {
            const float x = w * (float) i / 999.0f;
            const float y = h * (0.5f + 0.25f * std::sin ((float) i * 0.0189f) + 0.05f * (random.nextFloat() - 0.5f));
            if (i == 0)
                curve.startNewSubPath (x, y);
            else
                curve.lineTo (x, y);
        }
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff16141c));
        g.setColour (juce::Colours::white);
        g.strokePath (curve, juce::PathStrokeType (2.0f));
    }

    juce::Path curve;
};
