#include "LevelMatch.h"

#include "Avx2.h"

#include <algorithm>
#include <cmath>
#include <iterator>

// SSE2 is part of every x86-64 processor; elsewhere the block runs the scalar code.
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
 #define ZOVEZ_MATCH_SSE2 1
 #include <emmintrin.h>
#else
 #define ZOVEZ_MATCH_SSE2 0
#endif

// The AVX2 filters fuse no multiply and add into one rounding.
#define ZOVEZ_MATCH_AVX2 (ZOVEZ_MATCH_SSE2 && ZOVEZ_AVX2)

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

   #if ZOVEZ_MATCH_SSE2
    /** tdf2 on two lanes: every lane computes what the scalar code does, in its order. */
    struct PairStage
    {
        __m128d c[5], s0, s1;

        inline __m128d tick (__m128d x) noexcept
        {
            const __m128d y = _mm_add_pd (_mm_mul_pd (c[0], x), s0);
            s0 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (c[1], x), _mm_mul_pd (c[3], y)), s1);
            s1 = _mm_sub_pd (_mm_mul_pd (c[2], x), _mm_mul_pd (c[4], y));
            return y;
        }
    };

    /** Stage `stage` (0 or 1) of filters a and b as the two lanes of a PairStage. */
    PairStage loadPair (const LevelMatch::KWeightingFilter& a, const LevelMatch::KWeightingFilter& b, int stage) noexcept
    {
        const double* ca = stage == 0 ? a.stage1 : a.stage2;
        const double* cb = stage == 0 ? b.stage1 : b.stage2;
        PairStage p;

        for (int k = 0; k < 5; ++k)
            p.c[k] = _mm_set_pd (cb[k], ca[k]);

        p.s0 = _mm_set_pd (b.state[2 * stage], a.state[2 * stage]);
        p.s1 = _mm_set_pd (b.state[2 * stage + 1], a.state[2 * stage + 1]);
        return p;
    }

    void storePair (const PairStage& p, LevelMatch::KWeightingFilter& a, LevelMatch::KWeightingFilter& b, int stage) noexcept
    {
        _mm_storel_pd (a.state + 2 * stage, p.s0);
        _mm_storeh_pd (b.state + 2 * stage, p.s0);
        _mm_storel_pd (a.state + 2 * stage + 1, p.s1);
        _mm_storeh_pd (b.state + 2 * stage + 1, p.s1);
    }

    /** The meters' recursion on (input, output) power, lane by lane as the scalar code. */
    inline __m128d meter (__m128d power, __m128d x, __m128d m) noexcept
    {
        return _mm_add_pd (_mm_mul_pd (_mm_sub_pd (power, x), m), x);
    }

    /** Where a gain update falls (samples first, first + 32, ...), records
        the meters as they stand after that sample, and some samples later
        has the update made in two parts: update (false, point, in, out)
        works out the new level in dB (a logarithm), update (true, point, ..)
        the new gain (a power) and the ramp to it. Each part then finds its
        input ready and runs while the filters' chain of dependent operations
        goes on, rather than wait for it and hold it up. finish() makes the
        parts still due. */
    struct UpdatePoints
    {
        static constexpr int levelDelay = 6, gainDelay = 18;   // both below gainStep
        int due;
        int point = 0;
        int phase = 0;   // 0: waiting to record, 1: the level is due, 2: the gain is due
        __m128d saved = _mm_setzero_pd();

        template <typename Update>
        inline void at (int i, __m128d power, Update& update) noexcept
        {
            if (i == due)
                next (power, update);
        }

        template <typename Update>
        inline void finish (Update& update) noexcept
        {
            while (phase != 0)
                next (saved, update);
        }

        template <typename Update>
        void next (__m128d power, Update& update) noexcept
        {
            if (phase == 0)
            {
                saved = power;
                point = due;
                due = point + levelDelay;
                phase = 1;
            }
            else if (phase == 1)
            {
                update (false, point, _mm_cvtsd_f64 (saved), _mm_cvtsd_f64 (_mm_unpackhi_pd (saved, saved)));
                due = point + gainDelay;
                phase = 2;
            }
            else
            {
                update (true, point, 0.0, 0.0);
                due = point + gainStep;
                phase = 0;
            }
        }
    };

    /** Mono: the input filter 0 and the output filter 2 as two lanes. The
        scalar code's power sum 0.0 + v * v is v * v exactly (a square is +0 or
        more, or NaN), so the squares go to the meters as they are. */
    template <typename Update>
    void meterMono (LevelMatch::KWeightingFilter* f, const double* dry, const double* wet, int n,
                    double m, double* power, int firstUpdate, Update& update) noexcept
    {
        PairStage st1 = loadPair (f[0], f[2], 0), st2 = loadPair (f[0], f[2], 1);
        const __m128d coefficient = _mm_set1_pd (m);
        __m128d p = _mm_loadu_pd (power);
        UpdatePoints points { firstUpdate };

        for (int i = 0; i < n; ++i)
        {
            const __m128d y = st2.tick (st1.tick (_mm_set_pd (wet[i], dry[i])));
            p = meter (p, _mm_mul_pd (y, y), coefficient);
            points.at (i, p, update);
        }

        points.finish (update);
        storePair (st1, f[0], f[2], 0);
        storePair (st2, f[0], f[2], 1);
        _mm_storeu_pd (power, p);
    }

    /** Stereo on two registers: the input filters 0 and 1, the output filters 2 and 3. */
    template <typename Update>
    void meterStereoSse2 (LevelMatch::KWeightingFilter* f, const double* dryL, const double* dryR,
                          const double* wetL, const double* wetR, int n, double m, double* power,
                          int firstUpdate, Update& update) noexcept
    {
        PairStage in1 = loadPair (f[0], f[1], 0), in2 = loadPair (f[0], f[1], 1);
        PairStage out1 = loadPair (f[2], f[3], 0), out2 = loadPair (f[2], f[3], 1);
        const __m128d coefficient = _mm_set1_pd (m);
        __m128d p = _mm_loadu_pd (power);
        UpdatePoints points { firstUpdate };

        for (int i = 0; i < n; ++i)
        {
            const __m128d a = in2.tick (in1.tick (_mm_set_pd (dryR[i], dryL[i])));
            const __m128d b = out2.tick (out1.tick (_mm_set_pd (wetR[i], wetL[i])));
            const __m128d a2 = _mm_mul_pd (a, a), b2 = _mm_mul_pd (b, b);

            // (left^2 + right^2) of the input and of the output, as the scalar sums.
            const __m128d x = _mm_add_pd (_mm_unpacklo_pd (a2, b2), _mm_unpackhi_pd (a2, b2));
            p = meter (p, x, coefficient);
            points.at (i, p, update);
        }

        points.finish (update);
        storePair (in1, f[0], f[1], 0);
        storePair (in2, f[0], f[1], 1);
        storePair (out1, f[2], f[3], 0);
        storePair (out2, f[2], f[3], 1);
        _mm_storeu_pd (power, p);
    }
   #endif

   #if ZOVEZ_MATCH_AVX2
    /** tdf2 on four lanes. */
    struct QuadStage
    {
        __m256d c[5], s0, s1;

        ZOVEZ_AVX2_FUNCTION inline __m256d tick (__m256d x) noexcept
        {
            const __m256d y = _mm256_add_pd (_mm256_mul_pd (c[0], x), s0);
            s0 = _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (c[1], x), _mm256_mul_pd (c[3], y)), s1);
            s1 = _mm256_sub_pd (_mm256_mul_pd (c[2], x), _mm256_mul_pd (c[4], y));
            return y;
        }
    };

    /** Stereo in one register: lanes (input left, input right, output left,
        output right) of the two stages, and the meters. */
    struct QuadMeter
    {
        QuadStage st[2];
        __m128d coefficient, power;

        ZOVEZ_AVX2_FUNCTION inline void tick (__m256d x) noexcept
        {
            const __m256d y = st[1].tick (st[0].tick (x));
            const __m256d y2 = _mm256_mul_pd (y, y);
            const __m128d a2 = _mm256_castpd256_pd128 (y2), b2 = _mm256_extractf128_pd (y2, 1);

            // (left^2 + right^2) of the input and of the output, as the scalar sums.
            const __m128d sums = _mm_add_pd (_mm_unpacklo_pd (a2, b2), _mm_unpackhi_pd (a2, b2));
            power = meter (power, sums, coefficient);
        }
    };

    template <typename Update>
    ZOVEZ_AVX2_FUNCTION void meterStereoAvx2 (LevelMatch::KWeightingFilter* f, const double* dryL, const double* dryR,
                                                    const double* wetL, const double* wetR, int n, double m,
                                                    double* power, int firstUpdate, Update& update) noexcept
    {
        QuadMeter q;

        for (int s = 0; s < 2; ++s)
        {
            for (int k = 0; k < 5; ++k)
            {
                const auto c = [&] (int j) { return s == 0 ? f[j].stage1[k] : f[j].stage2[k]; };
                q.st[s].c[k] = _mm256_set_pd (c (3), c (2), c (1), c (0));
            }

            q.st[s].s0 = _mm256_set_pd (f[3].state[2 * s], f[2].state[2 * s], f[1].state[2 * s], f[0].state[2 * s]);
            q.st[s].s1 = _mm256_set_pd (f[3].state[2 * s + 1], f[2].state[2 * s + 1], f[1].state[2 * s + 1], f[0].state[2 * s + 1]);
        }

        q.coefficient = _mm_set1_pd (m);
        q.power = _mm_loadu_pd (power);
        UpdatePoints points { firstUpdate };
        int i = 0;

        // Four samples of each signal at a time, transposed into four frames.
        for (; i + 4 <= n; i += 4)
        {
            const __m256d a = _mm256_loadu_pd (dryL + i), b = _mm256_loadu_pd (dryR + i);
            const __m256d c = _mm256_loadu_pd (wetL + i), d = _mm256_loadu_pd (wetR + i);
            const __m256d ab0 = _mm256_unpacklo_pd (a, b), ab1 = _mm256_unpackhi_pd (a, b);
            const __m256d cd0 = _mm256_unpacklo_pd (c, d), cd1 = _mm256_unpackhi_pd (c, d);
            q.tick (_mm256_permute2f128_pd (ab0, cd0, 0x20));
            points.at (i, q.power, update);
            q.tick (_mm256_permute2f128_pd (ab1, cd1, 0x20));
            points.at (i + 1, q.power, update);
            q.tick (_mm256_permute2f128_pd (ab0, cd0, 0x31));
            points.at (i + 2, q.power, update);
            q.tick (_mm256_permute2f128_pd (ab1, cd1, 0x31));
            points.at (i + 3, q.power, update);
        }

        for (; i < n; ++i)
        {
            q.tick (_mm256_set_pd (wetR[i], wetL[i], dryR[i], dryL[i]));
            points.at (i, q.power, update);
        }

        points.finish (update);

        for (int s = 0; s < 2; ++s)
        {
            alignas (32) double s0[4], s1[4];
            _mm256_store_pd (s0, q.st[s].s0);
            _mm256_store_pd (s1, q.st[s].s1);

            for (int j = 0; j < 4; ++j)
            {
                f[j].state[2 * s] = s0[j];
                f[j].state[2 * s + 1] = s1[j];
            }
        }

        _mm_storeu_pd (power, q.power);
    }

   #endif
}

LevelMatch::LevelMatch() noexcept
{
    setAvx2Allowed (true);
}

void LevelMatch::setAvx2Allowed (bool allowed) noexcept
{
   #if ZOVEZ_MATCH_AVX2
    useAvx2 = allowed && Avx2::isPresent();
   #else
    useAvx2 = false;
    (void) allowed;
   #endif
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
        updateGain (enabled);

    return advanceRamp();
}

void LevelMatch::updateGain (bool enabled) noexcept
{
    updateLevel (enabled);
    updateCurrentGain();
}

void LevelMatch::updateLevel (bool enabled) noexcept
{
    double target = 0.0;

    if (enabled)
        target = (inputPower > 1e-8 && outputPower > 1e-12)
               ? std::clamp (10.0 * std::log10 (inputPower / outputPower), -12.0, 12.0)
               : gainDb;

    gainDb = (gainDb - target) * gainCoefficient + target;

    if (target == 0.0 && std::abs (gainDb) < 1e-4)
        gainDb = 0.0;
}

void LevelMatch::updateCurrentGain() noexcept
{
    previousGain = currentGain;
    currentGain = gainDb == 0.0 ? 1.0 : std::pow (10.0, gainDb / 20.0);
}

double LevelMatch::advanceRamp() noexcept
{
    rampPosition = (rampPosition + 1) % gainStep;

    if (previousGain == currentGain)
        return currentGain;

    const int j = rampPosition == 0 ? gainStep : rampPosition;
    return previousGain + (currentGain - previousGain) * j / gainStep;
}

void LevelMatch::writeRamp (double* gains, int count) noexcept
{
    const double from = previousGain, to = currentGain;
    const int position = rampPosition;
    rampPosition = (rampPosition + count) % gainStep;

    if (from == to)
    {
        std::fill (gains, gains + count, to);
        return;
    }

    // Position r in the step gives the ramp point r + 1 of gainStep.
    for (int k = 0; k < count; ++k)
        gains[k] = from + (to - from) * (position + k + 1) / gainStep;
}

void LevelMatch::process (const double* dryLeft, const double* dryRight, const double* wetLeft, const double* wetRight,
                          double* gains, int n, int numChannels, bool enabled) noexcept
{
   #if ZOVEZ_MATCH_SSE2
    if (enabled && ! active)
    {
        for (auto& filter : filters)
            filter.reset();

        inputPower = outputPower = 0.0;
        active = true;
    }
    else if (! enabled)
    {
        active = false;
    }

    // Up to the first update the gains follow the running ramp; from each
    // update on, the new one.
    const int firstUpdate = (gainStep - rampPosition) % gainStep;
    writeRamp (gains, std::min (firstUpdate, n));

    if (! enabled)
    {
        for (int i = firstUpdate; i < n; i += gainStep)
        {
            updateGain (false);
            writeRamp (gains + i, std::min (gainStep, n - i));
        }

        return;
    }

    // The update reads the meters as they stood after its sample.
    auto update = [this, gains, n] (bool gainPart, int i, double in, double out)
    {
        if (gainPart)
        {
            updateCurrentGain();
            writeRamp (gains + i, std::min (gainStep, n - i));
        }
        else
        {
            inputPower = in;
            outputPower = out;
            updateLevel (true);
        }
    };

    double power[2] = { inputPower, outputPower };

    if (numChannels < 2)
        meterMono (filters, dryLeft, wetLeft, n, meterCoefficient, power, firstUpdate, update);
   #if ZOVEZ_MATCH_AVX2
    else if (useAvx2)
        meterStereoAvx2 (filters, dryLeft, dryRight, wetLeft, wetRight, n, meterCoefficient, power, firstUpdate, update);
   #endif
    else
        meterStereoSse2 (filters, dryLeft, dryRight, wetLeft, wetRight, n, meterCoefficient, power, firstUpdate, update);

    inputPower = power[0];
    outputPower = power[1];
   #else
    // Without SSE2, sample by sample.
    for (int i = 0; i < n; ++i)
    {
        const double dry[2] = { dryLeft[i], numChannels > 1 ? dryRight[i] : 0.0 };
        const double wet[2] = { wetLeft[i], numChannels > 1 ? wetRight[i] : 0.0 };
        gains[i] = process (dry, wet, numChannels, enabled);
    }
   #endif
}
