#pragma once

/** Input for the X display through the server's XTEST extension: the pointer
    moves and the buttons and Shift go down and up exactly as a user's would,
    so every window on the display (a hosted plug-in's own included, which a
    test cannot reach otherwise) gets them from the server. Linux only. Each
    call returns false when there is no display or it lacks XTEST.
*/
namespace xtest
{
    bool moveTo (int screenX, int screenY);
    bool button (int number, bool down);    // 1 left, 3 right
    bool shift (bool down);
}
