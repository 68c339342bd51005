/*
 * Veils the title area in faint white while hovered or pressed; otherwise paints nothing.
 */
#include "TitleButton.h"

#include "Palette.h"

void TitleButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    if (! over && ! down)
        return;

    g.setColour (Palette::white.withAlpha (down ? 0.08f : 0.04f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
}
