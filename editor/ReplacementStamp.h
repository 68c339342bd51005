#pragma once

#include "engine/ZovezAudioProcessor.h"

#include <cstdint>

/** Which replacement of the bands as a whole a control's picture of them
    belongs to: a preset, Init, an A/B switch, a host state, and each UNDO or
    REDO of a preset or Init replace them (ZovezAudioProcessor::
    getStateReplacementCount).

    A control takes a stamp where it reads the bands it shows, or where an
    action of its takes hold of a band (a press, a menu opening). Every
    action begun from what the control showed asks isCurrent() before it
    writes: once the bands have been replaced, its slots hold bands the user
    has not seen, and the action writes, resets and creates nothing. A stamp
    never taken from the processor (default-constructed) shows no bands, and
    is never current. Message thread.
*/
class ReplacementStamp
{
public:
    ReplacementStamp() = default;
    explicit ReplacementStamp (const ZovezAudioProcessor& p) noexcept : count (p.getStateReplacementCount()), taken (true) {}

    /** True while the bands have not been replaced since the stamp was taken;
        false for a stamp never taken. */
    bool isCurrent (const ZovezAudioProcessor& p) const noexcept { return taken && p.getStateReplacementCount() == count; }

private:
    uint32_t count = 0;
    bool taken = false;
};
