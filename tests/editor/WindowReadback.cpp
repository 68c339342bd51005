// JUCE declares its X11 window system only where the X headers come first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "WindowReadback.h"

#if JUCE_LINUX

namespace windowreadback
{
    namespace
    {
        /** Waits until the X server has handled everything JUCE sent it, then
            takes the completions of the window's shared-memory paints off the
            event queue: the peer paints nothing more while one is pending. */
        void settle (::Window window)
        {
            auto* windowSystem = juce::XWindowSystem::getInstance();

            {
                juce::XWindowSystemUtilities::ScopedXLock lock;
                juce::X11Symbols::getInstance()->xSync (windowSystem->getDisplay(), False);
            }

            windowSystem->processPendingPaintsForWindow (window);
        }
    }

    bool paintPending (juce::ComponentPeer& peer)
    {
        auto* windowSystem = juce::XWindowSystem::getInstance();
        const auto window = (::Window) peer.getNativeHandle();

        // With a paint of its still pending, the peer would skip this one
        // without a word, and the window would show the last picture.
        settle (window);
        if (windowSystem->getNumPaintsPendingForWindow (window) != 0)
            return false;

        peer.performAnyPendingRepaintsNow();
        settle (window);
        return windowSystem->getNumPaintsPendingForWindow (window) == 0;
    }

    juce::Image read (juce::ComponentPeer& peer)
    {
        auto* x = juce::X11Symbols::getInstance();
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        const auto window = (::Window) peer.getNativeHandle();
        settle (window);

        juce::XWindowSystemUtilities::ScopedXLock lock;
        XWindowAttributes attributes {};

        if (x->xGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
            return {};

        XImage* xImage = x->xGetImage (display, window, 0, 0, (unsigned int) attributes.width,
                                       (unsigned int) attributes.height, AllPlanes, ZPixmap);

        if (xImage == nullptr)
            return {};

        juce::Image image (juce::Image::RGB, attributes.width, attributes.height, false, juce::SoftwareImageType());

        {
            // A channel's mask and where it starts within a pixel value.
            struct Channel
            {
                explicit Channel (unsigned long m) : mask (m)
                {
                    while (mask != 0 && (mask & 1) == 0) { mask >>= 1; ++shift; }
                }

                juce::uint8 operator() (unsigned long pixel) const
                {
                    return (juce::uint8) (mask == 0 ? 0 : ((pixel >> shift) & mask) * 255 / mask);
                }

                unsigned long mask;
                int shift = 0;
            };

            const Channel red (xImage->red_mask), green (xImage->green_mask), blue (xImage->blue_mask);
            const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);

            for (int row = 0; row < attributes.height; ++row)
                for (int column = 0; column < attributes.width; ++column)
                {
                    const auto pixel = XGetPixel (xImage, column, row);
                    reinterpret_cast<juce::PixelRGB*> (out.getPixelPointer (column, row))
                        ->setARGB (255, red (pixel), green (pixel), blue (pixel));
                }
        }

        XDestroyImage (xImage);
        return image;
    }
}

#endif
