#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The X server's side of a JUCE window on Linux, for the tests and
    benchmarks that paint a real window. Message thread. */
namespace X11WindowSync
{
    /** Waits until the X server has carried out every request sent so far (the
        blits of the window's last paint included), then takes the completion
        events of those blits, as the message loop would: until they are
        taken, the peer's performAnyPendingRepaintsNow() paints nothing. */
    void finishPaints (juce::ComponentPeer&);

    /** Blits of the window still waiting for the server's completion event. */
    int pendingPaints (juce::ComponentPeer&);

    /** The pixel format of the image the peer paints into: "ARGB" or "RGB". */
    juce::String describePaintTarget();
}
