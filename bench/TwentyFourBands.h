#pragma once

#include "editor/BandParamAccess.h"
#include "engine/ZovezAudioProcessor.h"

#include <cmath>

/** Puts all 24 bands in use as a heavy session has them, the load the editor's
    benchmarks draw: every type, every channel mode, frequencies spread from
    30 Hz upwards and gains of +/-5 dB. Message thread. */
inline void useTwentyFourBands (ZovezAudioProcessor& processor)
{
    const BandParamAccess params (processor);

    for (int b = 0; b < 24; ++b)
    {
        params.setValue (b, "type", (float) (b % 7));
        params.setValue (b, "freq", 30.0f * std::pow (1.33f, (float) b));
        params.setValue (b, "gain", (b % 2 == 0) ? 5.0f : -5.0f);
        params.setValue (b, "ch", (float) (b % 5));
        params.setValue (b, "on", 1.0f);
    }
}
