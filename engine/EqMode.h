#pragma once

#include <cstdint>

/** The processing mode. Not a host parameter: the processor keeps it in an
    atomic and saves it as the state property "mode". */
namespace EqMode
{
    enum Value : int32_t { zeroLatency = 0, linear, linearHQ };
    constexpr int32_t count = 3;
}

/** FIR length in taps of a linear mode at a sample rate: 2^14 (linear) or
    2^16 (linearHQ) at base rates, twice that from 88.2 kHz and four times from
    176.4 kHz. Every user of a kernel length goes through this one rule. */
constexpr int firLengthRateFactor (double sampleRate) noexcept
{
    return sampleRate >= 176400.0 ? 4 : (sampleRate >= 88200.0 ? 2 : 1);
}

constexpr int firLengthFor (int mode, double sampleRate) noexcept
{
    return firLengthRateFactor (sampleRate) * (mode == EqMode::linearHQ ? 65536 : 16384);
}
