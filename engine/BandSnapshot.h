#pragma once

#include "BandParams.h"
#include "EqMode.h"

/** All 24 bands plus the global SCALE as a factor (-1..1). Plain value. */
struct BandSnapshot
{
    static constexpr int numBands = 24;

    BandParams bands[numBands];
    double scale = 1.0;

    /** Exact comparison of every field of every band (disabled ones too);
        NaN never compares equal. Tells the FIR builder whether to redesign. */
    bool operator== (const BandSnapshot& other) const noexcept
    {
        if (! (scale == other.scale))
            return false;

        for (int i = 0; i < numBands; ++i)
        {
            const auto& a = bands[i];
            const auto& b = other.bands[i];

            if (a.enabled != b.enabled || a.type != b.type || ! (a.frequency == b.frequency)
                || ! (a.gainDb == b.gainDb) || ! (a.q == b.q)
                || a.slopeDbPerOct != b.slopeDbPerOct || a.channel != b.channel)
                return false;
        }

        return true;
    }

    bool operator!= (const BandSnapshot& other) const noexcept { return ! (*this == other); }
};

/** Everything the engine needs for one block; taken once per block on the audio thread. */
struct ProcessingSnapshot
{
    BandSnapshot bands;
    int32_t listenedBand = -1;   // 0..23, or -1 for none
    bool levelMatch = true;
    double outputDb = 0.0;
    bool bypass = false;
    bool delta = false;
    int32_t monitor = ChannelMode::stereo;
    int32_t mode = EqMode::zeroLatency;
};
