#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What a window shows, read back from the windowing system: for tests that
    check the picture a user sees, which a window's peer paints in pieces as
    components ask for repaints. Linux (X11) only. Message thread only. */
namespace windowreadback
{
    /** Paints every area the peer has waiting to be repainted, now, and waits
        until the X server has put it on the window; false when the peer could
        not paint (a paint of its still unfinished). */
    bool paintPending (juce::ComponentPeer&);

    /** The window's content as the X server shows it (opaque RGB, one pixel
        per device pixel); an invalid image when it cannot be read. Call
        paintPending first to see what the components last asked for. */
    juce::Image read (juce::ComponentPeer&);
}
