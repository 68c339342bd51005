// JUCE declares its X11 window system only where the X headers come first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "WindowReadback.h"
#include "X11WindowSync.h"

#if JUCE_LINUX

namespace windowreadback
{
    // Returns false without painting when the peer still has a paint in progress after waiting.
    // Otherwise it repaints and waits again.
    bool paintPending (juce::ComponentPeer& peer)
    {
        // With a paint of its still pending, the peer would skip this one
        // without a word, and the window would show the last picture.
        X11WindowSync::finishPaints (peer);
        if (X11WindowSync::pendingPaints (peer) != 0)
            return false;

        peer.performAnyPendingRepaintsNow();
        X11WindowSync::finishPaints (peer);
        return X11WindowSync::pendingPaints (peer) == 0;
    }

    juce::Image read (juce::ComponentPeer& peer)
    {
        auto* x = juce::X11Symbols::getInstance();
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        const auto window = (::Window) peer.getNativeHandle();
        X11WindowSync::finishPaints (peer);

        juce::XWindowSystemUtilities::ScopedXLock lock;
        XWindowAttributes attributes {};

        // A failed attribute query or an unmapped window gives an invalid image.
        if (x->xGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
            return {};

        // Reads the whole window in one request, one pixel value per position.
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
                    // Shifts the mask down to its lowest set bit and counts the steps: mask 0xff00
                    // becomes 0xff with shift 8.
                    while (mask != 0 && (mask & 1) == 0) { mask >>= 1; ++shift; }
                }

                juce::uint8 operator() (unsigned long pixel) const
                {
                    // Scales the channel to 0..255. With a 5-bit mask 0x1f, the value 16 gives
                    // 16*255/31 = 131, and 31 gives 255. A zero mask gives 0.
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

        // The XImage is released after the copy; the returned Image owns its own pixels.
        XDestroyImage (xImage);
        return image;
    }
}

#endif
