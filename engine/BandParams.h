#pragma once

#include <cstdint>

/** Band filter types, in the order of the "Type" parameter's choices. */
namespace FilterType
{
    enum Value : int32_t { bell = 0, lowShelf, highShelf, tilt, lowCut, highCut, notch };
    constexpr int32_t count = 7;
}

/** Which channels a band acts on (also what MONITOR folds the output down to). */
namespace ChannelMode
{
    enum Value : int32_t { stereo = 0, mid, side, left, right };
    constexpr int32_t count = 5;
}

/** Cut slopes in dB/oct, indexed by the "Slope" choice. A cut's order is slope / 6. */
inline constexpr int32_t cutSlopes[6] = { 6, 12, 18, 24, 36, 48 };
inline constexpr int32_t numCutSlopes = 6;
inline constexpr int32_t defaultCutSlopeIndex = 3;

/** One band's settings, copied by value.

    The gain acts only for bell, shelves and tilt; callers that want the global
    SCALE apply it to gainDb before designing. Q is as the user set it: the
    per-type limits are applied by getClampedQ().
*/
struct BandParams
{
    bool enabled = false;
    int32_t type = FilterType::bell;
    double frequency = 1000.0;   // Hz
    double gainDb = 0.0;
    double q = 1.0;
    int32_t slopeDbPerOct = 24;
    int32_t channel = ChannelMode::stereo;

    /** Q limited for the band's type: 0.1..2 for shelves, 0.1..40 otherwise. */
    double getClampedQ() const noexcept;

    /** The analog prototype's magnitude in dB at a frequency in Hz. Ignores
        `enabled` and needs no sample rate; a type outside 0..6 gives 0 dB.
        Pure; callable from any thread.
    */
    double getMagnitudeDb (double frequencyHz) const noexcept;
};
