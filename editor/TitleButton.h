#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A transparent button over the main panel's title area. The panel paints
    the emblem and title beneath it; the button only adds a faint white veil
    while the mouse is over it or presses it. Message thread only.
*/
class TitleButton : public juce::Button
{
public:
    TitleButton() : juce::Button ({}) {}

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};
