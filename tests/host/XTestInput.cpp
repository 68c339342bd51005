/*
 * Sends synthetic pointer motion, mouse button and left Shift key events to the X server through
 * its XTEST extension, so they reach whatever window lies under the pointer. Each function goes
 * through one display connection, opened on first use and kept for the process, and returns false
 * without sending when that connection is missing or lacks XTEST.
 */
#include "XTestInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace
{
    /** The test's own connection to the display, opened at first use and kept. */
    Display* display()
    {
        // The static is set once, so a failed open or a display without XTEST stays null for every
        // later call; nothing is retried.
        static Display* const d = []() -> Display*
        {
            auto* opened = XOpenDisplay (nullptr);
            int event = 0, error = 0, major = 0, minor = 0;

            if (opened != nullptr && ! XTestQueryExtension (opened, &event, &error, &major, &minor))
            {
                XCloseDisplay (opened);
                return nullptr;
            }

            return opened;
        }();

        return d;
    }

    bool sent (Display* d, int status)
    {
        // XSync waits until the server has handled the event, so a caller can look at the result
        // as soon as this returns true.
        XSync (d, False);
        return status != 0;
    }
}

namespace xtest
{
    bool moveTo (int screenX, int screenY)
    {
        auto* d = display();
        return d != nullptr && sent (d, XTestFakeMotionEvent (d, -1, screenX, screenY, CurrentTime));
    }

    bool button (int number, bool down)
    {
        auto* d = display();
        return d != nullptr && sent (d, XTestFakeButtonEvent (d, (unsigned int) number, down ? True : False, CurrentTime));
    }

    bool shift (bool down)
    {
        auto* d = display();
        return d != nullptr
            && sent (d, XTestFakeKeyEvent (d, XKeysymToKeycode (d, XK_Shift_L), down ? True : False, CurrentTime));
    }
}
