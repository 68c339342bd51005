#pragma once

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/ZovezLookAndFeel.h"

#include <algorithm>
#include <cstdlib>

/** Helpers for tests that draw widgets into images (no display needed). */
namespace rendering
{
    /** The component drawn at a scale into a fresh ARGB image. */
    inline juce::Image snapshot (juce::Component& c, float scale = 1.0f)
    {
        return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
    }

    /** True when two colours agree within a tolerance on every channel,
        alpha included (anti-aliasing and premultiplication cost a step or two). */
    inline ::testing::AssertionResult closeTo (juce::Colour actual, juce::Colour expected, int tolerance = 3)
    {
        const auto diff = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b); };
        const int worst = juce::jmax (juce::jmax (diff (actual.getAlpha(), expected.getAlpha()),
                                                  diff (actual.getRed(), expected.getRed())),
                                      juce::jmax (diff (actual.getGreen(), expected.getGreen()),
                                                  diff (actual.getBlue(), expected.getBlue())));
        if (worst <= tolerance)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "got " << actual.toDisplayString (true)
                                             << ", expected " << expected.toDisplayString (true);
    }

    /** The brightest pixel within an area: the core of drawn text or strokes. */
    inline juce::Colour brightest (const juce::Image& image, juce::Rectangle<int> area)
    {
        juce::Colour best;
        float bestValue = -1.0f;
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                const float v = c.getPerceivedBrightness() * c.getFloatAlpha();
                if (v > bestValue) { bestValue = v; best = c; }
            }

        return best;
    }

    /** The pixel within an area that differs most from a background colour:
        the core of text or strokes drawn over it, dark or light. */
    inline juce::Colour farthestFrom (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
    {
        juce::Colour best = background;
        int bestDistance = -1;
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                const int d = std::abs ((int) c.getRed() - (int) background.getRed())
                            + std::abs ((int) c.getGreen() - (int) background.getGreen())
                            + std::abs ((int) c.getBlue() - (int) background.getBlue())
                            + std::abs ((int) c.getAlpha() - (int) background.getAlpha());
                if (d > bestDistance) { bestDistance = d; best = c; }
            }

        return best;
    }

    /** Two pictures of the same thing within anti-aliasing noise: at least
        99.9 % of pixels within 2 of 255 on every (premultiplied) channel, and
        none farther than 24 (an edge of a band, curve, point or label that
        moved by even a fraction of a pixel differs by more). */
    inline ::testing::AssertionResult withinNoise (const juce::Image& picture, const juce::Image& expected)
    {
        const auto a = picture.convertedToFormat (juce::Image::ARGB);
        const auto r = expected.convertedToFormat (juce::Image::ARGB);

        if (a.getBounds() != r.getBounds())
            return ::testing::AssertionFailure() << "sizes differ: " << a.getWidth() << " x " << a.getHeight()
                                                 << " against " << r.getWidth() << " x " << r.getHeight();

        const juce::Image::BitmapData ad (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData rd (r, juce::Image::BitmapData::readOnly);
        int noisy = 0, worst = 0;
        juce::Point<int> worstAt;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = *reinterpret_cast<const juce::PixelARGB*> (ad.getPixelPointer (x, y));
                const auto q = *reinterpret_cast<const juce::PixelARGB*> (rd.getPixelPointer (x, y));
                const int d = std::max ({ std::abs ((int) p.getAlpha() - (int) q.getAlpha()),
                                          std::abs ((int) p.getRed() - (int) q.getRed()),
                                          std::abs ((int) p.getGreen() - (int) q.getGreen()),
                                          std::abs ((int) p.getBlue() - (int) q.getBlue()) });
                noisy += d > 2 ? 1 : 0;

                if (d > worst)
                {
                    worst = d;
                    worstAt = { x, y };
                }
            }

        const int pixels = a.getWidth() * a.getHeight();

        if (noisy * 1000 <= pixels && worst <= 24)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << noisy << " of " << pixels << " pixels differ by more than 2, the worst by "
                                             << worst << " at (" << worstAt.x << ", " << worstAt.y << ")";
    }

    /** Writes a picture into the build folder's "pictures" folder for a look by eye. */
    inline void savePicture (const juce::Image& image, const juce::String& name)
    {
        const juce::File folder (ZOVEZ_TEST_PICTURES_DIR);
        folder.createDirectory();
        const auto file = folder.getChildFile (name + ".png");
        file.deleteFile();

        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    /** A mouse event of the main mouse source, as the component would get it. */
    inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> position,
                                        juce::Point<float> downPosition,
                                        juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                        int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &c, &c, now, downPosition, now, clicks, position != downPosition);
    }
}
