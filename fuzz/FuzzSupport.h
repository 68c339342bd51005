#pragma once

#include "engine/ZovezAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <memory>

/** What every fuzz target shares: one JUCE runtime and one processor for the
    whole run (constructing a processor per input would cost more than the
    input), and the invariants that no input may break. */
namespace FuzzSupport
{
    inline ZovezAudioProcessor& processor()
    {
        static juce::ScopedJuceInitialiser_GUI juce;
        static auto instance = std::make_unique<ZovezAudioProcessor>();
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
