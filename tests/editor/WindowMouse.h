#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "BandEditing.h"

#include <cstdlib>

/** For tests that open the editor in a real window: whether there is a
    display, and mouse events delivered to the window the way its windowing
    system delivers them. Message thread only. */
namespace windowmouse
{
    inline bool hasDisplay()
    {
        const char* display = std::getenv ("DISPLAY");
        return display != nullptr && *display != 0;
    }

    /** Mouse events delivered to a window the way its windowing system does:
        through the peer, in the window's own coordinates. */
    class WindowMouse
    {
    public:
        explicit WindowMouse (juce::ComponentPeer& p) : peer (p) {}

        ~WindowMouse() { juce::ModifierKeys::currentModifiers = {}; }

        void send (juce::Point<float> position, juce::ModifierKeys mods)
        {
            // The peer takes only the buttons from an event; the keys held come
            // from the current modifiers, which the windowing code updates first.
            juce::ModifierKeys::currentModifiers = mods;
            time += 40;
            peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                   juce::MouseInputSource::defaultPressure, 0.0f, time);
        }

        /** A wheel turn of deltaY (one notch is about 0.2) at a point of the window. */
        void wheel (juce::Point<float> position, float deltaY)
        {
            time += 40;
            peer.handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, position, time, bandediting::wheel (deltaY));
        }

        /** Lets time pass between events, so that the next press begins no double-click. */
        void pause() { time += 2000; }

    private:
        juce::ComponentPeer& peer;
        // Far apart from one window to the next, so no two presses make a double-click.
        inline static juce::int64 time = juce::Time::currentTimeMillis();
    };
}
