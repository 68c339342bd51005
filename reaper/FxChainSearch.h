#pragma once

#include <functional>

/** Reads an effect's identity text into a buffer of the given size; false when
    it cannot be read. */
using FxIdentityReader = std::function<bool (int fxIndex, char* buffer, int bufferSize)>;

/** The REAPER effect index of this plug-in on its track, or -1.

    REAPER's API does not tell a plug-in instance its own place in the chain, so
    the effects of the normal chain (indices 0..normalCount-1) and then of the
    record chain (0x1000000 + i) are asked for their identity, and the one whose
    identity contains "Zovez" (any case) is taken. The answer is given only when
    exactly one effect matches: with two instances on a track neither can tell
    which is itself. An identity that cannot be read fails the whole search.
    Any thread (it only calls the reader).
*/
int findOwnFxIndex (int normalCount, int recordCount, const FxIdentityReader& reader);
