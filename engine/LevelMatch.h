#pragma once

#include <cstdint>

/** LEVEL MATCH: keeps the equalised signal as loud as the dry input.

    Both signals are K-weighted (the ITU-R BS.1770 pre-filter, recomputed for
    the sample rate) and their powers averaged with a 1.5 s time constant; the
    ratio, limited to +-12 dB, is smoothed with a 0.4 s time constant in steps
    of 32 samples, and each new gain is reached by a linear ramp over the next
    32 samples so that it never clicks.

    Everything runs on the audio thread; nothing allocates, locks or waits.
*/
class LevelMatch
{
public:
    /** The two-stage K-weighting filter of one channel, both stages in
        transposed direct form II (stage 1 first). */
    struct KWeightingFilter
    {
        double stage1[5] {};   // b0, b1, b2, a1, a2
        double stage2[5] {};
        double state[4] {};    // s1, s2 of stage 1, then of stage 2

        double process (double x) noexcept;
        void reset() noexcept;
    };

    LevelMatch() noexcept;

    /** Designs the filters for the sample rate and returns to rest (off,
        0 dB). Audio thread (inside prepareToPlay). */
    void prepare (double sampleRate) noexcept;

    /** Takes one sample of the dry and the equalised signal (the second
        values are ignored in mono) and returns the linear gain to apply to the
        equalised pair for this sample. Audio thread. */
    double process (const double dry[2], const double wet[2], int numChannels, bool enabled) noexcept;

    /** The same for a block: takes n samples of the dry and the equalised
        signal (the right channels are ignored, and may be null, in mono) and
        writes the gain of each sample to gains, exactly the values n calls of
        the per-sample process() would return. The four filters run as the
        lanes of one AVX2 register (two SSE2 registers without AVX2), with
        the scalar code's operations in its order, so the bits are the same.
        Audio thread. */
    void process (const double* dryLeft, const double* dryRight, const double* wetLeft, const double* wetRight,
                  double* gains, int n, int numChannels, bool enabled) noexcept;

    /** Where the processor has AVX2, the block process() uses it unless this
        turns it off (tests compare both paths). Audio thread, or before it runs. */
    void setAvx2Allowed (bool allowed) noexcept;
    bool usesAvx2() const noexcept   { return useAvx2; }

    /** True when switched off and back at exactly 0 dB: process() may then be
        skipped while LEVEL MATCH stays off. Audio thread. */
    bool isAtRest() const noexcept
    {
        return ! active && gainDb == 0.0 && previousGain == 1.0 && currentGain == 1.0;
    }

    const KWeightingFilter& getFilter (int index) const noexcept   { return filters[index]; }

    /** The smoothed compensation in dB. Written on the audio thread; the
        processor reads it there after each block to publish it. */
    double gainDb = 0.0;

private:
    void updateGain (bool enabled) noexcept;
    void updateLevel (bool enabled) noexcept;
    void updateCurrentGain() noexcept;
    double advanceRamp() noexcept;
    void writeRamp (double* gains, int count) noexcept;

    KWeightingFilter filters[4];   // input 0, input 1, output 0, output 1
    double inputPower = 0.0, outputPower = 0.0;
    double meterCoefficient = 0.0;
    double gainCoefficient = 0.0;
    double previousGain = 1.0, currentGain = 1.0;
    int32_t rampPosition = 0;
    bool active = false;
    bool useAvx2 = false;
};
