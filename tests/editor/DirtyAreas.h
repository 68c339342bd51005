#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Keeps the areas a component invalidates instead of passing them on to a
    window, so that a test or benchmark can paint exactly what the window's
    peer would, and only that. Set it with Component::setCachedComponentImage,
    which hands it to the component. Message thread only. */
class DirtyAreas : public juce::CachedComponentImage
{
public:
    explicit DirtyAreas (juce::Component& c) : component (c) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { areas.add (component.getLocalBounds()); return false; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return false; }
    void releaseResources() override {}

    juce::Component& component;
    juce::RectangleList<int> areas;
};
