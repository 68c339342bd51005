#pragma once

#include "engine/ZovezAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>

/** What every fuzz target shares: one JUCE runtime and one processor for the
    whole run (constructing a processor per input would cost more than the
    input), and the invariants that no input may break. */
namespace FuzzSupport
{
    inline ZovezAudioProcessor& processor()
    {
        // Both live until the process ends and are never destroyed: JUCE's own
        // statics, first used after these, would go before them at exit.
        static auto* juce = new juce::ScopedJuceInitialiser_GUI();
        static auto* instance = new ZovezAudioProcessor();
        juce::ignoreUnused (juce);
        return *instance;
    }

    /** Stops the run (libFuzzer records the input) when a parameter became
        non-finite or the mode left its range. */
    inline void checkInvariants (ZovezAudioProcessor& p)
    {
        for (auto* parameter : p.getParameters())
        {
            const float v = parameter->getValue();

            if (! std::isfinite (v) || v < 0.0f || v > 1.0f)
                __builtin_trap();
        }

        const int mode = p.mode.load();

        if (mode < 0 || mode > 2)
            __builtin_trap();
    }
}
