#pragma once

#include <cstdint>

/** One second-order section (a0 = 1): (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
    A first-order section has b2 = a2 = 0. Run in transposed direct form II. */
struct BiquadSection
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

/** Up to four sections; the first numSections are in use, the rest stay unit
    sections, so a default cascade passes the signal unchanged. */
struct BiquadCascade
{
    static constexpr int maxSections = 4;

    BiquadSection sections[maxSections];
    int32_t numSections = 0;
};
