#include "FrameCache.h"

#include <cmath>
#include <utility>

void FrameCache::paint (juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto bounds = component.getLocalBounds();
    const auto changed = std::exchange (invalidated, {});
    stale = stale.getUnion (changed);

    if (bounds.isEmpty() || ! (scale > 0.0f && scale <= 8.0f) || ! isOnWholeDevicePixels (component, scale))
    {
        releaseResources();
        component.paintEntireComponent (g, true);
        return;
    }

    // The window repaints nothing but what changed since its last repaint (a
    // tick, an edit): painted directly, as if there were no picture, which
    // stays stale there. Brought up to date first, the picture would cost
    // such a repaint its backdrop and the copy onto the window as well.
    // (A pixel of slack: the clip, rounded out to device pixels and back,
    // can reach past the areas invalidated.)
    if (! changed.isEmpty() && changed.expanded (1).contains (g.getClipBounds()))
    {
        component.paintEntireComponent (g, true);
        return;
    }

    const int w = juce::roundToInt ((float) bounds.getWidth() * scale);
    const int h = juce::roundToInt ((float) bounds.getHeight() * scale);

    if (image.getWidth() != w || image.getHeight() != h || scale != imageScale)
    {
        image = juce::Image (juce::Image::RGB, w, h, false, juce::SoftwareImageType());
        imageScale = scale;
        stale = bounds;
    }

    if (! stale.isEmpty())
    {
        // Repainted in whole device pixels: a pixel only partly inside the
        // stale area is painted again whole, never blended with what it
        // showed before.
        juce::Graphics ig (image);
        ig.reduceClipRegion ((stale.toFloat() * scale).getSmallestIntegerContainer());
        ig.fillAll (backdrop);
        ig.addTransform (juce::AffineTransform::scale (scale));
        component.paintEntireComponent (ig, true);
        stale = {};
    }

    drawWithinClip (g, image, scale);
}

bool FrameCache::invalidateAll()
{
    invalidated = component.getLocalBounds();
    return true;
}

bool FrameCache::invalidate (const juce::Rectangle<int>& area)
{
    invalidated = invalidated.getUnion (area.getIntersection (component.getLocalBounds()));
    return true;
}

void FrameCache::releaseResources()
{
    image = {};
    stale = {};
}

void FrameCache::drawWithinClip (juce::Graphics& g, const juce::Image& picture, float scale)
{
    const auto part = (g.getClipBounds().toFloat() * scale).getSmallestIntegerContainer().getIntersection (picture.getBounds());

    if (! part.isEmpty())
        g.drawImageTransformed (picture.getClippedImage (part),
                                juce::AffineTransform::translation (part.getPosition().toFloat()).scaled (1.0f / scale));
}

bool FrameCache::isOnWholeDevicePixels (const juce::Component& c, float scale)
{
    const auto* top = c.getTopLevelComponent();
    const auto origin = top->getLocalPoint (&c, juce::Point<float>());
    const float toTop = (top->getLocalPoint (&c, juce::Point<float> (100.0f, 0.0f)) - origin).getDistanceFromOrigin() / 100.0f;

    if (! (toTop > 0.0f))
        return false;

    const auto device = origin * (scale / toTop);
    const auto whole = [] (float v) { return std::abs (v - std::round (v)) < 0.01f; };
    return whole (device.x) && whole (device.y) && whole ((float) c.getWidth() * scale) && whole ((float) c.getHeight() * scale);
}
