#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** Keeps a component's picture, children included, at the device's scale,
    for the window's repaints of what did not change (the window uncovered):
    such a repaint costs one copy.

    A repaint of nothing but the areas invalidated since the last one (what
    changed) paints the component directly, as if there were no picture, and
    leaves the picture stale there; the picture is brought up to date, in the
    stale area alone, when a repaint reaches past what changed.

    The picture is opaque, the component drawn over the colour its parent
    paints beneath it (the backdrop), so that the window copies it rather
    than blends it. The parent must paint exactly that colour, opaquely,
    wherever the component leaves anything uncovered.

    The picture is kept only where the component's origin and size fall on
    whole device pixels, so that it is copied onto the window without being
    resampled; elsewhere (a window scaled by a factor whose grid misses the
    component's corner) the component is always painted directly. Message
    thread only.
*/
class FrameCache : public juce::CachedComponentImage
{
public:
    FrameCache (juce::Component& owner, juce::Colour backdropColour)
        : component (owner), backdrop (backdropColour) {}

    void paint (juce::Graphics&) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

    /** Draws a picture of a component, made at the device's scale with its
        top-left corner at the component's origin, through the graphics'
        clip. Only the part the clip's bounds reach is handed to the renderer,
        which otherwise sizes its work by the whole picture. */
    static void drawWithinClip (juce::Graphics&, const juce::Image& picture, float scale);

    /** True when the component's origin in its top-level window, and its
        width and height, fall on whole device pixels at this scale: a picture
        made at that scale is then copied onto the window pixel for pixel. */
    static bool isOnWholeDevicePixels (const juce::Component&, float scale);

private:
    juce::Component& component;
    const juce::Colour backdrop;
    juce::Image image;
    float imageScale = 0.0f;
    // In the component's logical pixels: the bounds of what was invalidated
    // since the last repaint, and of what the picture does not show as it is.
    juce::Rectangle<int> invalidated, stale;
};
