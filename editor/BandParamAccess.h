#pragma once

#include "engine/BandParams.h"
#include "engine/ZovezAudioProcessor.h"

/** Reads and writes one band's host parameters in real units (Hz, dB, Q,
    choice index). The editor keeps no band settings of its own: every control
    that edits a band goes through here, so the parameters stay the single
    source of truth and every change can sit inside a host gesture.

    Holds nothing but the processor and caches nothing. Message thread only.
*/
class BandParamAccess
{
public:
    explicit BandParamAccess (ZovezAudioProcessor& p) noexcept : processor (p) {}

    /** The parameter of bandParamID (band, suffix), or null when there is none. */
    juce::RangedAudioParameter* getParameter (int band, const char* suffix) const;

    /** The current value in real units (a choice as its index, "on" as 0 or 1). */
    float getValue (int band, const char* suffix) const;

    /** Sets a real value (clamped and snapped by the range) without opening a
        gesture: callers do it inside one they opened on the same parameter. */
    void setValue (int band, const char* suffix, float value) const;

    /** setValue as one change the host records: in its own gesture, or inside
        the gesture a drag holds open on the parameter (ChangeGestures::write). */
    void setValueWithGesture (int band, const char* suffix, float value) const;

    /** Deletes a band: every drag that holds one of its parameters ends
        first, then its seven parameters go back to their defaults, one
        gesture each. */
    void resetBand (int band) const;

    /** True when the band's slot is free (isDefaultBand) in the parameters as
        they are now, not as a control last showed them. */
    bool isFreeSlot (int band) const;

private:
    ZovezAudioProcessor& processor;
};

/** Starts a new undo step on the processor's undo manager. The parameter tree
    records parameter changes only when it flushes them, so the pending ones
    are flushed first: they belong to the step that ends here. Message thread.
*/
void beginUndoTransaction (ZovezAudioProcessor& processor);

/** True when a band slot is free: its settings equal the default band's
    (within small tolerances). A free slot has no point and takes the next new band. */
bool isDefaultBand (const BandParams& band) noexcept;

/** The cut slope `steps` entries away in the slope table, in dB/oct, clamped to its ends. */
int nextSlope (int slopeDbPerOct, int steps) noexcept;
