#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A small square button that draws a vector icon instead of text.

    Besides juce::Button's click, it reports every press, release and drag
    through three hooks, which a hold-to-listen button needs. The owner sets
    subKind and iconColour directly and repaints after changing them.
    Message thread only.
*/
class IconButton : public juce::Button
{
public:
    // "remove" is the kind's name here, not the C library's function, which
    // clang's -Wshadow would otherwise point out wherever <cstdio> is seen.
   #if defined (__clang__)
    #pragma clang diagnostic push
    #pragma clang diagnostic ignored "-Wshadow"
   #endif
    enum Kind
    {
        onOff = 0,          // power symbol
        listen = 1,         // headphones; lights while held
        remove = 2,         // cross
        typeAndChannel = 3, // down chevron
        filterShape = 4     // outline of a FilterType's response
    };
   #if defined (__clang__)
    #pragma clang diagnostic pop
   #endif

    explicit IconButton (int kind);
    ~IconButton() override;

    int kind;
    int subKind = 0;                                // FilterType drawn by a filterShape icon
    juce::Colour iconColour;                        // icon colour while on (Palette::accent by default)
    std::function<void()> onPress;                  // after each mouse press
    std::function<void()> onRelease;                // after each mouse release
    std::function<void (const juce::MouseEvent&)> onDrag; // after each mouse drag event

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};

/** The outline of a FilterType's response inside an area (y grows downwards);
    an empty path for a type outside 0..6. Pure.
*/
juce::Path makeFilterShapeIcon (int type, juce::Rectangle<float> area);
