#include "LevelMatch.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
    constexpr int gainStep = 32;   // samples between two gain updates

    inline double tdf2 (const double* c, double* s, double x) noexcept
    {
        const double y = c[0] * x + s[0];
        s[0] = c[1] * x - c[3] * y + s[1];
        s[1] = c[2] * x - c[4] * y;
        return y;
    }
}

double LevelMatch::KWeightingFilter::process (double x) noexcept
{
    return tdf2 (stage2, state + 2, tdf2 (stage1, state, x));
}

void LevelMatch::KWeightingFilter::reset() noexcept
{
    std::fill (std::begin (state), std::end (state), 0.0);
}

void LevelMatch::prepare (double fs) noexcept
{
    KWeightingFilter f;

    {
        // Stage 1: the high shelf modelling the head (+4 dB above ~1.7 kHz).
        const double K = std::tan (5284.078578647628 / fs);   // tan (pi * 1681.974450955533 / fs)
        const double Vh = std::pow (10.0, 0.19999219269866736);
        const double Vb = std::pow (Vh, 0.4996667741545416);
        const double Q = 0.7071752369554196;
        const double a0 = 1.0 + K / Q + K * K;
        f.stage1[0] = (Vh + Vb * K / Q + K * K) / a0;
        f.stage1[1] = 2.0 * (K * K - Vh) / a0;
        f.stage1[2] = (Vh - Vb * K / Q + K * K) / a0;
        f.stage1[3] = 2.0 * (K * K - 1.0) / a0;
        f.stage1[4] = (1.0 - K / Q + K * K) / a0;
    }

    {
        // Stage 2: the RLB high-pass at ~38 Hz; its numerator is left unnormalised.
        const double K = std::tan (119.8061151453059 / fs);   // tan (pi * 38.13547087602444 / fs)
        const double Q = 0.5003270373238773;
        const double a0 = 1.0 + K / Q + K * K;
        f.stage2[0] = 1.0;
        f.stage2[1] = -2.0;
        f.stage2[2] = 1.0;
        f.stage2[3] = 2.0 * (K * K - 1.0) / a0;
        f.stage2[4] = (1.0 - K / Q + K * K) / a0;
    }

    for (auto& filter : filters)
        filter = f;

    inputPower = outputPower = 0.0;
    meterCoefficient = std::exp (-1.0 / (1.5 * fs));
    gainCoefficient = std::exp (-gainStep / (0.4 * fs));
    gainDb = 0.0;
    previousGain = currentGain = 1.0;
    rampPosition = 0;
    active = false;
}

double LevelMatch::process (const double dry[2], const double wet[2], int numChannels, bool enabled) noexcept
{
    if (enabled)
    {
        if (! active)
        {
            for (auto& filter : filters)
                filter.reset();

            inputPower = outputPower = 0.0;
            active = true;
        }

        double x = 0.0, y = 0.0;

        for (int c = 0; c < numChannels; ++c)
        {
            const double in = filters[c].process (dry[c]);
            const double out = filters[c + 2].process (wet[c]);
            x += in * in;
            y += out * out;
        }

        inputPower = (inputPower - x) * meterCoefficient + x;
        outputPower = (outputPower - y) * meterCoefficient + y;
    }
    else
    {
        active = false;
    }

    if (rampPosition == 0)
    {
        double target = 0.0;

        if (enabled)
            target = (inputPower > 1e-8 && outputPower > 1e-12)
                   ? std::clamp (10.0 * std::log10 (inputPower / outputPower), -12.0, 12.0)
                   : gainDb;

        gainDb = (gainDb - target) * gainCoefficient + target;

        if (target == 0.0 && std::abs (gainDb) < 1e-4)
            gainDb = 0.0;

        previousGain = currentGain;
        currentGain = gainDb == 0.0 ? 1.0 : std::pow (10.0, gainDb / 20.0);
    }

    rampPosition = (rampPosition + 1) % gainStep;

    if (previousGain == currentGain)
        return currentGain;

    const int j = rampPosition == 0 ? gainStep : rampPosition;
    return previousGain + (currentGain - previousGain) * j / gainStep;
}
