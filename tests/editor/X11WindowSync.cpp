// JUCE declares its X11 window system (XWindowSystem, X11Symbols) only to
// code that asks for the X headers: kept to this file, so that the X macros
// (None, Status, Bool...) reach no other source.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "X11WindowSync.h"

namespace X11WindowSync
{
    void finishPaints (juce::ComponentPeer& peer)
    {
        auto* windowSystem = juce::XWindowSystem::getInstance();

        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            juce::X11Symbols::getInstance()->xSync (windowSystem->getDisplay(), False);
        }

        windowSystem->processPendingPaintsForWindow ((::Window) peer.getNativeHandle());
    }

    int pendingPaints (juce::ComponentPeer& peer)
    {
        return juce::XWindowSystem::getInstance()->getNumPaintsPendingForWindow ((::Window) peer.getNativeHandle());
    }

    juce::String describePaintTarget()
    {
        return juce::XWindowSystem::getInstance()->canUseARGBImages() ? "ARGB" : "RGB";
    }
}
