#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's look: recolours the JUCE widgets the editor uses (labels, text
    buttons, text editors, alert windows, popup menus) into the Palette, and
    draws text buttons, rotary knobs, slider text boxes and tooltips in the
    editor's own flat style.

    The main panel owns one and installs it on itself, so every child inherits
    it; the hints tooltip window gets the same object. Popup menus do not
    inherit a component's look and feel: owners set it on their menus, and a
    menu still open when its look goes (the host closes the editor under it)
    closes with it. Message thread only.
*/
class ZovezLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ZovezLookAndFeel();

    /** Closes every popup menu still drawn with this look, as if dismissed:
        its callback gets 0. */
    ~ZovezLookAndFeel() override;

    // juce::Button::LookAndFeelMethods
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // juce::Slider::LookAndFeelMethods
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    // juce::TooltipWindow::LookAndFeelMethods
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
};

/** A tip laid out as the tooltip box shows it: regular font 13, Palette::text,
    wrapped at 320 px. Both the box size and its drawing use this, so the box
    always fits the text.
*/
juce::TextLayout layoutTooltipText (const juce::String& text);
