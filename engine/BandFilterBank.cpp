#include "BandFilterBank.h"

#include "Avx2.h"
#include "BandFilterDesign.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// SSE2 is part of every x86-64 processor; elsewhere the pairs are plain structs.
#ifndef ZOVEZ_BANK_SSE2
 #if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
  #define ZOVEZ_BANK_SSE2 1
 #else
  #define ZOVEZ_BANK_SSE2 0
 #endif
#endif

#if ZOVEZ_BANK_SSE2
 #include <emmintrin.h>
#endif

// The AVX2 wavefront fuses no multiply and add into one rounding.
#define ZOVEZ_BANK_AVX2 (ZOVEZ_BANK_SSE2 && ZOVEZ_AVX2)

// The wavefront's steps go inline into its loops, whose registers they share.
#if ZOVEZ_BANK_AVX2
 #define ZOVEZ_BANK_AVX2_INLINE ZOVEZ_AVX2_FUNCTION inline __attribute__ ((always_inline))
#endif

namespace
{
    //==============================================================================
    // A (left, right) or (mid, side) pair of doubles in one register where SSE2 is
    // available. Lane-wise arithmetic only, so every lane computes exactly what the
    // scalar code would (no fused multiply-add).
   #if ZOVEZ_BANK_SSE2
    using Pair = __m128d;

    inline Pair load (const double* p) noexcept         { return _mm_load_pd (p); }
    inline void store (double* p, Pair v) noexcept      { _mm_store_pd (p, v); }
    inline Pair splat (double v) noexcept               { return _mm_set1_pd (v); }
    inline Pair add (Pair a, Pair b) noexcept           { return _mm_add_pd (a, b); }
    inline Pair sub (Pair a, Pair b) noexcept           { return _mm_sub_pd (a, b); }
    inline Pair mul (Pair a, Pair b) noexcept           { return _mm_mul_pd (a, b); }
   #else
    struct Pair { double l, r; };

    inline Pair load (const double* p) noexcept         { return { p[0], p[1] }; }
    inline void store (double* p, Pair v) noexcept      { p[0] = v.l; p[1] = v.r; }
    inline Pair splat (double v) noexcept               { return { v, v }; }
    inline Pair add (Pair a, Pair b) noexcept           { return { a.l + b.l, a.r + b.r }; }
    inline Pair sub (Pair a, Pair b) noexcept           { return { a.l - b.l, a.r - b.r }; }
    inline Pair mul (Pair a, Pair b) noexcept           { return { a.l * b.l, a.r * b.r }; }
   #endif

    /** One transposed direct form II step of a section whose per-lane
        coefficients c are laid out [b0, b1, b2, a1, a2][lane], Row doubles
        from one coefficient's lanes to the next's. */
    template <int Row = 2>
    inline Pair tick (const double* c, Pair x, Pair& s1, Pair& s2) noexcept
    {
        const Pair y = add (mul (load (c), x), s1);
        s1 = add (sub (mul (load (c + Row), x), mul (load (c + 3 * Row), y)), s2);
        s2 = sub (mul (load (c + 2 * Row), x), mul (load (c + 4 * Row), y));
        return y;
    }

    /** Runs G consecutive sections over x[0..n) in place, skewed so that at
        step t section j works on sample t - j. The G recursions of one step are
        independent, which hides each section's feedback latency behind the
        others' arithmetic. Section j reads the sample that section j - 1 wrote
        one step earlier, and within a step all sections touch distinct samples,
        so the result equals running the sections one after another. */
    /** Segmented: section j takes sample i's coefficients from
        refs[j].coefficients + segmentOf[i] * Stride, Row doubles apart (see
        BandFilterBank's segments); otherwise from refs[j].coefficients
        throughout, laid out as tick's default. */
    template <int G, bool Segmented, int Row, std::ptrdiff_t Stride, typename Ref>
    void runSkewed (double (*x)[2], int n, const Ref* refs, const int32_t* segmentOf) noexcept
    {
        constexpr int row = Segmented ? Row : 2;

        Pair s1[G], s2[G];
        const double* c[G];

        for (int j = 0; j < G; ++j)
        {
            c[j] = refs[j].coefficients;
            s1[j] = load (refs[j].state);
            s2[j] = load (refs[j].state + 2);
        }

        auto coefficients = [&] (int j, int i)
        {
            if constexpr (Segmented)
                return c[j] + segmentOf[i] * Stride;
            else
                return c[j];
        };

        auto raggedStep = [&] (int t)
        {
            for (int j = 0; j < G; ++j)
            {
                const int i = t - j;

                if (i >= 0 && i < n)
                    store (x[i], tick<row> (coefficients (j, i), load (x[i]), s1[j], s2[j]));
            }
        };

        const int lastStep = n + G - 1;
        const int steadyBegin = std::min (G - 1, lastStep);
        const int steadyEnd = std::max (n, steadyBegin);
        int t = 0;

        for (; t < steadyBegin; ++t)
            raggedStep (t);

        for (; t < steadyEnd; ++t)
            for (int j = 0; j < G; ++j)
                store (x[t - j], tick<row> (coefficients (j, t - j), load (x[t - j]), s1[j], s2[j]));

        for (; t < lastStep; ++t)
            raggedStep (t);

        for (int j = 0; j < G; ++j)
        {
            store (refs[j].state, s1[j]);
            store (refs[j].state + 2, s2[j]);
        }
    }

    constexpr int pipelineDepth = 4;

   #if ZOVEZ_BANK_AVX2
    /** What runWavefront keeps in registers: the coefficients and memories
        of P pairs of sections, and what each pair gave at the previous step.

        Segmented, pair p reads its coefficients of the segment its low
        section works in from cp[p]: Row doubles from one coefficient's four
        lanes to the next's, and Stride doubles from a segment's to the next
        one's (the two sections of a pair lie side by side, so each row is
        one load). */
    template <int P, bool Segmented = false, int Row = 4, std::ptrdiff_t Stride = 0>
    struct Wavefront
    {
        alignas (32) double c[P][5][4];   // [pair][b0, b1, b2, a1, a2][lane]
        __m256d s1[P], s2[P], y[P];
        const double* cp[P];

        /** Coefficient k of pair p. At the step where its low section has
            crossed into a segment and its high one not yet (p == Mixed), the
            high lanes come from the segment before. */
        template <int Mixed>
        ZOVEZ_BANK_AVX2_INLINE __m256d coefficient (int p, int k) noexcept
        {
            if constexpr (Segmented)
            {
                const __m256d v = _mm256_loadu_pd (cp[p] + k * Row);

                if (p == Mixed)
                    return _mm256_blend_pd (v, _mm256_loadu_pd (cp[p] + k * Row - Stride), 0xc);

                return v;
            }
            else
            {
                return _mm256_load_pd (c[p][k]);
            }
        }

        /** Pair p's two sections on their inputs xin (each the tick of the
            two-lane code): gives their outputs, and their memories after the
            step in n1 and n2. */
        template <int Mixed>
        ZOVEZ_BANK_AVX2_INLINE __m256d tick (int p, __m256d xin, __m256d& n1, __m256d& n2) noexcept
        {
            const __m256d out = _mm256_add_pd (_mm256_mul_pd (coefficient<Mixed> (p, 0), xin), s1[p]);
            n1 = _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (coefficient<Mixed> (p, 1), xin),
                                               _mm256_mul_pd (coefficient<Mixed> (p, 3), out)), s2[p]);
            n2 = _mm256_sub_pd (_mm256_mul_pd (coefficient<Mixed> (p, 2), xin),
                                _mm256_mul_pd (coefficient<Mixed> (p, 4), out));
            return out;
        }

        /** One step: every section takes its next sample. At the ragged ends
            (Ragged) some sections have none: they compute, but keep their
            memory, and the sample they give is not stored. */
        template <bool Ragged, int Mixed = -1>
        ZOVEZ_BANK_AVX2_INLINE void step (double (*x)[2], int n, int t) noexcept
        {
            const __m256d in = _mm256_broadcast_pd ((const __m128d*) x[Ragged ? std::min (t, n - 1) : t]);

            // Highest pair first, so that each reads its neighbour's previous output.
            for (int p = P; --p >= 0;)
            {
                const __m256d xin = _mm256_permute2f128_pd (p == 0 ? in : y[p - 1], y[p], 0x21);
                __m256d n1, n2;
                y[p] = tick<Mixed> (p, xin, n1, n2);

                if constexpr (Ragged)
                {
                    const int i0 = t - 2 * p, i1 = i0 - 1;
                    const long long m0 = (i0 >= 0 && i0 < n) ? -1 : 0;
                    const long long m1 = (i1 >= 0 && i1 < n) ? -1 : 0;
                    const __m256d mask = _mm256_castsi256_pd (_mm256_set_epi64x (m1, m1, m0, m0));
                    s1[p] = _mm256_blendv_pd (s1[p], n1, mask);
                    s2[p] = _mm256_blendv_pd (s2[p], n2, mask);
                }
                else
                {
                    s1[p] = n1;
                    s2[p] = n2;
                }
            }

            const int done = t - (2 * P - 1);

            if (! Ragged || (done >= 0 && done < n))
                _mm_store_pd (x[done], _mm256_extractf128_pd (y[P - 1], 1));
        }

        /** Step K of the pipeline's filling (Drain false; n > 2P - 2), or
            step n + K of its draining, K < 2P - 1: only the pairs with a
            sample to work on run, and a pair with one in only one of its
            sections keeps the other's memory. Where step() would compute the
            same samples, this computes them the same way. */
        template <bool Drain, int K>
        ZOVEZ_BANK_AVX2_INLINE void edgeStep (double (*x)[2], int n) noexcept
        {
            const __m256d in = _mm256_broadcast_pd ((const __m128d*) x[Drain ? n - 1 : K]);

            for (int p = P; --p >= 0;)
            {
                // Filling, pair p's low section starts at step 2p and its high
                // one a step later; draining, they finish in the same order.
                if (Drain ? (2 * p + 1 <= K) : (2 * p > K))
                    continue;

                const __m256d xin = _mm256_permute2f128_pd (p == 0 ? in : y[p - 1], y[p], 0x21);
                __m256d n1, n2;
                y[p] = tick<-1> (p, xin, n1, n2);

                if (2 * p == K)
                {
                    constexpr int working = Drain ? 0xc : 0x3;
                    s1[p] = _mm256_blend_pd (s1[p], n1, working);
                    s2[p] = _mm256_blend_pd (s2[p], n2, working);
                }
                else
                {
                    s1[p] = n1;
                    s2[p] = n2;
                }
            }

            if constexpr (Drain)
                _mm_store_pd (x[n + K - (2 * P - 1)], _mm256_extractf128_pd (y[P - 1], 1));
        }

        /** The 2P - 1 steps of filling or draining the pipeline (see edgeStep). */
        template <bool Drain, int K = 0>
        ZOVEZ_BANK_AVX2_INLINE void runEdge (double (*x)[2], int n) noexcept
        {
            if constexpr (K < 2 * P - 1)
            {
                edgeStep<Drain, K> (x, n);
                runEdge<Drain, K + 1> (x, n);
            }
        }

        /** Steps from..to with every pair's coefficients fixed; those outside
            steadyBegin..steadyEnd are ragged. */
        ZOVEZ_BANK_AVX2_INLINE void runSteps (double (*x)[2], int n, int from, int to, int steadyBegin, int steadyEnd) noexcept
        {
            int t = from;

            for (; t < std::min (to, steadyBegin); ++t)
                step<true> (x, n, t);

            for (; t < std::min (to, steadyEnd); ++t)
                step<false> (x, n, t);

            for (; t < to; ++t)
                step<true> (x, n, t);
        }

        /** Segmented: the 2P steps from t on, where sample t is a segment's
            first. Pair p's low section reaches it at step t + 2p, its high
            one a step later; the pair moves on to the segment's coefficients
            there. */
        template <bool Ragged, int K = 0>
        ZOVEZ_BANK_AVX2_INLINE void crossSegment (double (*x)[2], int n, int t) noexcept
        {
            if constexpr (K < 2 * P)
            {
                if constexpr (K % 2 == 0)
                {
                    cp[K / 2] += Stride;
                    step<Ragged, K / 2> (x, n, t + K);
                }
                else
                {
                    step<Ragged> (x, n, t + K);
                }

                crossSegment<Ragged, K + 1> (x, n, t);
            }
        }
    };

    /** Runs 2P consecutive sections over x[0..n) in place, two sections to a
        four-lane register: pair p holds section 2p in its low half and 2p + 1
        in its high half, each as a (left, right) pair. At step t section j
        works on sample t - j, and its input is what section j - 1 gave at step
        t - 1, passed on in registers rather than through memory; the last
        section's output is the finished sample. Every lane computes exactly
        the tick of the two-lane code, so the result is the same to the bit.

        Segmented: sample i lies in segment s when s of the numStarts sample
        indices in starts[] (rising, the first above 0, at least 2P apart) are
        at or below i; section j takes segment s's coefficient k from
        refs[j].coefficients + s * Stride + k * Row, and section 2p + 1's
        follow section 2p's. */
    template <int P, bool Segmented, int Row, std::ptrdiff_t Stride, typename Ref>
    ZOVEZ_AVX2_FUNCTION void runWavefront (double (*x)[2], int n, const Ref* refs, const int32_t* starts, int numStarts) noexcept
    {
        Wavefront<P, Segmented, Row, Stride> w;

        for (int p = 0; p < P; ++p)
        {
            const auto& lo = refs[2 * p];
            const auto& hi = refs[2 * p + 1];

            if constexpr (Segmented)
            {
                w.cp[p] = lo.coefficients;
            }
            else
            {
                for (int k = 0; k < 5; ++k)
                {
                    _mm_store_pd (w.c[p][k], _mm_load_pd (lo.coefficients + 2 * k));
                    _mm_store_pd (w.c[p][k] + 2, _mm_load_pd (hi.coefficients + 2 * k));
                }
            }

            w.s1[p] = _mm256_set_m128d (_mm_load_pd (hi.state), _mm_load_pd (lo.state));
            w.s2[p] = _mm256_set_m128d (_mm_load_pd (hi.state + 2), _mm_load_pd (lo.state + 2));
            w.y[p] = _mm256_setzero_pd();
        }

        const int lastStep = n + 2 * P - 1;
        const int steadyBegin = std::min (2 * P - 1, lastStep);
        const int steadyEnd = std::max (n, steadyBegin);

        // Where the pipeline fills and drains clear of the segments' starts,
        // those steps run only the pairs that have samples.
        const bool edgesApart = n >= 2 * P - 1
                             && (numStarts == 0 || (starts[0] >= 2 * P - 1 && starts[numStarts - 1] + 2 * P <= n));
        int t = 0;

        if (edgesApart)
        {
            w.template runEdge<false> (x, n);
            t = 2 * P - 1;
        }

        if constexpr (Segmented)
        {
            for (int s = 0; s < numStarts; ++s)
            {
                const int start = starts[s];
                w.runSteps (x, n, t, start, steadyBegin, steadyEnd);

                if (start >= steadyBegin && start + 2 * P <= steadyEnd)
                    w.template crossSegment<false> (x, n, start);
                else
                    w.template crossSegment<true> (x, n, start);

                t = start + 2 * P;
            }
        }

        if (edgesApart)
        {
            w.runSteps (x, n, t, n, steadyBegin, steadyEnd);
            w.template runEdge<true> (x, n);
        }
        else
        {
            w.runSteps (x, n, t, lastStep, steadyBegin, steadyEnd);
        }

        for (int p = 0; p < P; ++p)
        {
            _mm_store_pd (refs[2 * p].state, _mm256_castpd256_pd128 (w.s1[p]));
            _mm_store_pd (refs[2 * p].state + 2, _mm256_castpd256_pd128 (w.s2[p]));
            _mm_store_pd (refs[2 * p + 1].state, _mm256_extractf128_pd (w.s1[p], 1));
            _mm_store_pd (refs[2 * p + 1].state + 2, _mm256_extractf128_pd (w.s2[p], 1));
        }
    }

   #endif

    bool isGainType (int32_t type) noexcept
    {
        return type >= FilterType::bell && type <= FilterType::tilt;
    }

    double clampedQFor (int32_t type, double q) noexcept
    {
        BandParams p;
        p.type = type;
        p.q = q;
        return p.getClampedQ();
    }

    void clearState (BandFilterBank::FilterStage& stage) noexcept
    {
        std::memset (stage.state, 0, sizeof (stage.state));
        stage.stateMidSide = false;
    }

    /** Re-expresses a Stereo stage's memory in the other representation. The
        memory is a linear function of the input history, with the same
        coefficients on both channels, so it maps through the same matrix as
        the samples do. */
    void convertState (BandFilterBank::FilterStage& stage, bool toMidSide) noexcept
    {
        for (auto& section : stage.state)
        {
            for (auto& s : section)
            {
                const double a = s[0], b = s[1];

                if (toMidSide)
                {
                    s[0] = (a + b) * 0.5;
                    s[1] = (a - b) * 0.5;
                }
                else
                {
                    s[0] = a + b;
                    s[1] = a - b;
                }
            }
        }

        stage.stateMidSide = toMidSide;
    }

    /** Lane 0 runs the section, lane 1 a unit section: how every stage but a
        Side one acts on mono input. */
    void fillMonoLanes (double (&lanes)[5][2], const BiquadSection& sec) noexcept
    {
        const double coeffs[5] = { sec.b0, sec.b1, sec.b2, sec.a1, sec.a2 };
        constexpr double unit[5] = { 1.0, 0.0, 0.0, 0.0, 0.0 };

        for (int k = 0; k < 5; ++k)
        {
            lanes[k][0] = coeffs[k];
            lanes[k][1] = unit[k];
        }
    }

    /** A section's { b0, b1, b2, a1, a2 } as the two lanes of a stage acting
        on channel: a lane the channel mode leaves alone gets a unit section. */
    inline void fillSectionLanes (double (&lanes)[5][2], const double (&coefficients)[5], int32_t channel) noexcept
    {
        const bool lane0 = channel == ChannelMode::stereo || channel == ChannelMode::mid || channel == ChannelMode::left;
        const bool lane1 = channel == ChannelMode::stereo || channel == ChannelMode::side || channel == ChannelMode::right;
        constexpr double unit[5] = { 1.0, 0.0, 0.0, 0.0, 0.0 };

        for (int k = 0; k < 5; ++k)
        {
            lanes[k][0] = lane0 ? coefficients[k] : unit[k];
            lanes[k][1] = lane1 ? coefficients[k] : unit[k];
        }
    }

    void fillLanes (BandFilterBank::FilterStage& stage) noexcept
    {
        // Only the sections in use: the others are never run.
        for (int s = 0; s < stage.cascade.numSections; ++s)
        {
            const auto& sec = stage.cascade.sections[s];
            const double coeffs[5] = { sec.b0, sec.b1, sec.b2, sec.a1, sec.a2 };
            fillSectionLanes (stage.lanes[s], coeffs, stage.channel);
        }
    }

    /** What a finished design was made for; its stage runs. */
    inline void markDesigned (BandFilterBank::BandState& band) noexcept
    {
        band.designedLogFrequency = band.currentLogFrequency;
        band.designedLogQ = band.currentLogQ;
        band.designedGainDb = band.currentGainDb;
        band.currentStage.active = true;
        band.designValid = true;
    }

    /** finishDesign for a bell whose gain is not 0, given its one section:
        the cascade, the lanes and what the design was made for, in one pass. */
    void finishBellDesign (BandFilterBank::BandState& band, const double (&coefficients)[5]) noexcept
    {
        auto& stage = band.currentStage;
        auto& cascade = stage.cascade;

        // A valid design of the band is a bell's one section already (a change
        // of structure invalidates the design); otherwise the cascade may hold
        // another type's sections. Field by field: assigning a whole default
        // section compiles to a string store. Sections past numSections are
        // unit sections already.
        if (! band.designValid)
        {
            for (int s = 1; s < cascade.numSections; ++s)
                cascade.sections[s] = BiquadSection {};

            cascade.numSections = 1;
        }

        auto& section = cascade.sections[0];
        section.b0 = coefficients[0];
        section.b1 = coefficients[1];
        section.b2 = coefficients[2];
        section.a1 = coefficients[3];
        section.a2 = coefficients[4];

        stage.channel = band.channel;
        fillSectionLanes (stage.lanes[0], coefficients, stage.channel);
        markDesigned (band);
    }

    inline Pair encode (Pair lr) noexcept
    {
       #if ZOVEZ_BANK_SSE2
        const Pair swapped = _mm_shuffle_pd (lr, lr, 1);          // (R, L)
        const Pair sum = _mm_add_sd (lr, swapped);                 // (L + R, R)
        const Pair diff = _mm_sub_sd (lr, swapped);                // (L - R, R)
        return mul (_mm_unpacklo_pd (sum, diff), splat (0.5));
       #else
        return { (lr.l + lr.r) * 0.5, (lr.l - lr.r) * 0.5 };
       #endif
    }

    inline Pair decode (Pair ms) noexcept
    {
       #if ZOVEZ_BANK_SSE2
        const Pair swapped = _mm_shuffle_pd (ms, ms, 1);
        return _mm_unpacklo_pd (_mm_add_sd (ms, swapped), _mm_sub_sd (ms, swapped));
       #else
        return { ms.l + ms.r, ms.l - ms.r };
       #endif
    }

    /** Runs one stage on one sample pair held as left/right; see processCrossfading. */
    Pair runStageSample (BandFilterBank::FilterStage& stage, Pair x, bool mono) noexcept
    {
        if (! stage.active)
            return x;

        if (mono && stage.channel == ChannelMode::side)
            return x;

        const bool viaMidSide = ! mono && (stage.channel == ChannelMode::mid || stage.channel == ChannelMode::side);
        Pair y = viaMidSide ? encode (x) : x;

        for (int s = 0; s < stage.cascade.numSections; ++s)
        {
            alignas (16) double monoLanes[5][2];

            if (mono)
                fillMonoLanes (monoLanes, stage.cascade.sections[s]);

            Pair s1 = load (stage.state[s][0]);
            Pair s2 = load (stage.state[s][1]);
            y = tick (mono ? monoLanes[0] : stage.lanes[s][0], y, s1, s2);
            store (stage.state[s][0], s1);
            store (stage.state[s][1], s2);
        }

        return viaMidSide ? decode (y) : y;
    }
}

//==============================================================================
BandFilterBank::BandFilterBank() noexcept
{
   #if ZOVEZ_BANK_AVX2
    useAvx2 = Avx2::isPresent();
   #endif
    prepare (48000.0);
}

void BandFilterBank::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    smoothingCoefficient = std::exp (-stepSize / (0.02 * sampleRate));
    crossfadeStep = 1.0 / (0.01 * sampleRate);
    reset();
    snapNext = true;
    gainsAtTargets = false;
    stepPosition = 0;
}

void BandFilterBank::reset() noexcept
{
    for (auto& band : bands)
    {
        clearState (band.currentStage);
        clearState (band.previousStage);
    }
}

//==============================================================================
void BandFilterBank::setBands (const BandSnapshot& snapshot) noexcept
{
    gainsAtTargets = false;

    for (int i = 0; i < numBands; ++i)
    {
        const auto& p = snapshot.bands[i];
        auto& band = bands[i];

        const bool gainType = isGainType (p.type);
        const double newTargetGain = (gainType && p.enabled) ? p.gainDb * snapshot.scale : 0.0;
        const int32_t newSlope = gainType ? 0 : p.slopeDbPerOct;
        const bool newTakesPart = gainType ? true : p.enabled;

        auto setTargets = [&]
        {
            // The logarithms of the last values seen are kept: parameters at
            // rest cost no log per block.
            if (! (p.frequency == band.lastFrequency))
            {
                band.lastFrequency = p.frequency;
                band.lastLogFrequency = std::log (p.frequency);
            }

            const double clampedQ = clampedQFor (p.type, p.q);

            if (! (clampedQ == band.lastClampedQ))
            {
                band.lastClampedQ = clampedQ;
                band.lastLogQ = std::log (clampedQ);
            }

            const double logFrequency = band.lastLogFrequency;
            const double logQ = band.lastLogQ;

            if (logFrequency != band.targetLogFrequency || logQ != band.targetLogQ
                || newTargetGain != band.targetGainDb)
                settled = false;

            band.targetLogFrequency = logFrequency;
            band.targetLogQ = logQ;
            band.targetGainDb = newTargetGain;
        };

        auto storeStructure = [&]
        {
            band.type = p.type;
            band.slopeDbPerOct = newSlope;
            band.channel = p.channel;
            band.takesPart = newTakesPart;
        };

        if (snapNext)
        {
            settled = false;
            setTargets();
            band.currentLogFrequency = band.targetLogFrequency;
            band.currentLogQ = band.targetLogQ;
            band.currentGainDb = band.targetGainDb;
            clearState (band.currentStage);
            band.previousStage.active = false;
            band.crossfade = 0.0;
            band.designValid = false;
            storeStructure();
            continue;
        }

        // A switched-off gain band first glides to 0 dB with everything else kept.
        if (! p.enabled && isGainType (band.type)
            && (band.currentStage.active || band.currentGainDb != 0.0))
        {
            if (band.targetGainDb != 0.0)
                settled = false;

            band.targetGainDb = 0.0;
            continue;
        }

        const bool structureDiffers = band.type != p.type || band.slopeDbPerOct != newSlope
                                   || band.channel != p.channel || band.takesPart != newTakesPart;

        // Only one crossfade at a time: a second change waits for a later block.
        if (structureDiffers && band.crossfade > 0.0)
            continue;

        setTargets();

        if (structureDiffers)
        {
            settled = false;
            storeStructure();
            band.currentLogFrequency = band.targetLogFrequency;
            band.currentLogQ = band.targetLogQ;

            if (band.currentStage.active || ! gainType)
            {
                band.previousStage = band.currentStage;
                band.crossfade = 1.0;
                band.currentGainDb = band.targetGainDb;
            }

            band.designValid = false;
            clearState (band.currentStage);
            refreshBand (band);
        }
    }

    snapNext = false;
    updateActiveList();
}

namespace
{
    // One smoothing step of a value; one already at its target stays there
    // exactly, so it is skipped (false).
    inline bool glide (double& current, double target, double coefficient, double snapBelow) noexcept
    {
        if (current == target)
            return false;

        current = (current - target) * coefficient + target;

        if (std::abs (current - target) < snapBelow)
            current = target;

        return true;
    }

    constexpr double gainSnap = 0.001;
}

void BandFilterBank::advanceSmoothing() noexcept
{
    const double c = smoothingCoefficient;
    bool changed = false;
    bool gainsReached = true;
    bool activityMayChange = false;
    int32_t pending = 0;

    for (int32_t i = 0; i < numBands; ++i)
    {
        auto& band = bands[i];

        // Every value takes its step, whatever the others do.
        const bool frequencyMoved = glide (band.currentLogFrequency, band.targetLogFrequency, c, 1e-6);
        const bool qMoved = glide (band.currentLogQ, band.targetLogQ, c, 1e-6);
        const bool gainMoved = glide (band.currentGainDb, band.targetGainDb, c, gainSnap);
        const bool moved = frequencyMoved || qMoved || gainMoved;

        // refreshBand, with its most common outcome for a running bell that
        // moved taken here: its design is put off, and it keeps running.
        bool refreshed;

        if (moved && band.type == FilterType::bell && band.takesPart && band.currentGainDb != 0.0
            && band.currentStage.active)
        {
            pendingBells[pending++] = i;
            refreshed = true;
        }
        else
        {
            numPendingBells = pending;
            refreshed = refreshBand (band, true);
            pending = numPendingBells;
            activityMayChange = activityMayChange || refreshed;
        }

        changed = changed || moved || refreshed || band.crossfade > 0.0;
        gainsReached = gainsReached && band.currentGainDb == band.targetGainDb;
    }

    numPendingBells = pending;
    gainsAtTargets = gainsReached;

    designPendingBells();

    // Only refreshBand starts or stops a stage here, and only a crossfade,
    // which runs in the list, ends by itself.
    if (activityMayChange || listHasCrossfade)
        updateActiveList();

    // A step that changed nothing, with no crossfade running, will be followed
    // by steps that change nothing until setBands() brings something new.
    settled = ! changed;
}

bool BandFilterBank::nextStepKeepsActivity() const noexcept
{
    // After a step every stage runs exactly when refreshBand's rule says it
    // should; with every gain at its target the next step changes no gain.
    if (gainsAtTargets)
        return true;

    // refreshBand's rule for whether a stage runs, on the gain the next step
    // will reach.
    for (const auto& band : bands)
    {
        double gain = band.currentGainDb;
        glide (gain, band.targetGainDb, smoothingCoefficient, gainSnap);
        const bool runs = band.takesPart && ! (isGainType (band.type) && gain == 0.0);

        if (runs != band.currentStage.active)
            return false;
    }

    return true;
}

void BandFilterBank::captureSegment (int segment, bool mono) noexcept
{
    // The sections to copy are listed once per chunk: no stage starts or
    // stops and no structure changes between its segments.
    if (segment == 0)
    {
        int next = 0;

        for (int a = 0; a < activeCount; ++a)
        {
            const int index = activeBands[a];
            const auto& stage = bands[index].currentStage;

            // process() queues no Side stage on mono input: the sections it
            // does queue then lie side by side in the copies.
            if (mono && stage.channel == ChannelMode::side)
                continue;

            segmentOffset[index] = next;

            for (int s = 0; s < stage.cascade.numSections; ++s, ++next)
            {
                captureLanes[next] = stage.lanes[s];
                captureSections[next] = &stage.cascade.sections[s];
            }
        }

        numCaptured = next;
    }

    auto& rows = segmentCoefficients[segment];

    if (mono)
    {
        for (int q = 0; q < numCaptured; ++q)
        {
            alignas (16) double lanes[5][2];
            fillMonoLanes (lanes, *captureSections[q]);

            for (int k = 0; k < 5; ++k)
                store (rows[k][q], load (lanes[k]));
        }
    }
    else
    {
        for (int q = 0; q < numCaptured; ++q)
        {
            const auto* lanes = captureLanes[q];

            for (int k = 0; k < 5; ++k)
                store (rows[k][q], load (lanes[k]));
        }
    }
}

bool BandFilterBank::refreshBand (BandState& band, bool deferBells) noexcept
{
    auto& stage = band.currentStage;

    if (! band.takesPart || (isGainType (band.type) && band.currentGainDb == 0.0))
    {
        if (! stage.active)
            return false;

        stage.active = false;
        clearState (stage);
        return true;
    }

    if (stage.active && band.designValid
        && band.currentLogFrequency == band.designedLogFrequency
        && band.currentLogQ == band.designedLogQ
        && band.currentGainDb == band.designedGainDb)
        return false;

    if (deferBells && band.type == FilterType::bell)
    {
        // Designed with the other moving bells, several at a time.
        pendingBells[numPendingBells++] = int32_t (&band - bands);
        return true;
    }

    designCurrentStage (band);
    return true;
}

void BandFilterBank::designPendingBells() noexcept
{
    if (numPendingBells == 0)
        return;

    double logFrequency[numBands], gainDb[numBands], gainFactor[numBands];
    double shapeLogQ[numBands], shapeGainFactor[numBands];
    const BellShape* shapes[numBands];
    BellShape* newShapes[numBands];
    double designed[numBands][5];
    int numNewShapes = 0;

    for (int k = 0; k < numPendingBells; ++k)
    {
        auto& band = bands[pendingBells[k]];
        bool newShape = ! (band.currentLogQ == band.shapeLogQ);

        if (! (band.currentGainDb == band.factorGainDb))
        {
            band.factorGainDb = band.currentGainDb;
            const double factor = bellGainFactor (band.currentGainDb);
            newShape = newShape || ! (factor == band.gainFactor);
            band.gainFactor = factor;
        }

        // The shape is kept while the Q and the gain factor rest.
        if (newShape)
        {
            band.shapeLogQ = band.currentLogQ;
            shapeLogQ[numNewShapes] = band.currentLogQ;
            shapeGainFactor[numNewShapes] = band.gainFactor;
            newShapes[numNewShapes++] = &band.shape;
        }

        logFrequency[k] = band.currentLogFrequency;
        gainDb[k] = band.currentGainDb;
        gainFactor[k] = band.gainFactor;
        shapes[k] = &band.shape;
    }

    bellShapes (numNewShapes, shapeLogQ, shapeGainFactor, newShapes);
    designBellSections (numPendingBells, logFrequency, gainDb, gainFactor, shapes, sampleRate, designed);

    for (int k = 0; k < numPendingBells; ++k)
        finishBellDesign (bands[pendingBells[k]], designed[k]);

    numPendingBells = 0;
}

void BandFilterBank::designCurrentStage (BandState& band) noexcept
{
    auto& stage = band.currentStage;
    BandParams p;
    p.enabled = true;
    p.type = band.type;
    p.frequency = std::exp (band.currentLogFrequency);
    p.gainDb = band.currentGainDb;
    p.q = std::exp (band.currentLogQ);
    p.slopeDbPerOct = band.slopeDbPerOct;
    p.channel = band.channel;

    // The filter memory is kept: the coefficients change under the running state.
    stage.cascade = designBandFilter (p, sampleRate);
    finishDesign (band);
}

void BandFilterBank::finishDesign (BandState& band) noexcept
{
    auto& stage = band.currentStage;
    stage.channel = band.channel;
    fillLanes (stage);
    markDesigned (band);
}

void BandFilterBank::updateActiveList() noexcept
{
    int32_t count = 0;
    bool crossfading = false;

    for (int i = 0; i < numBands; ++i)
    {
        crossfading = crossfading || bands[i].crossfade > 0.0;

        if (bands[i].currentStage.active || bands[i].crossfade > 0.0)
            activeBands[count++] = i;
    }

    activeCount = count;
    listHasCrossfade = crossfading;
}

//==============================================================================
void BandFilterBank::run (double* left, double* right, int numSamples) noexcept
{
    const bool mono = right == nullptr;
    int done = 0;

    while (done < numSamples)
    {
        // A settled bank's step would change nothing (see advanceSmoothing).
        if (stepPosition == 0 && ! settled)
            advanceSmoothing();

        numSegments = 1;

        // While settled, the smoothing steps inside a longer chunk would change
        // nothing, so they are passed over.
        int chunk = settled ? std::min (numSamples - done, maxChunk)
                            : std::min (numSamples - done, stepSize - stepPosition);

        // Moving bands: the following steps join the chunk as segments while
        // they only change coefficients (no stage starts or stops, and no
        // crossfade runs, which goes sample by sample anyway).
        if (! settled && done + chunk < numSamples)
        {
            bool spans = true;

            for (int a = 0; a < activeCount && spans; ++a)
                spans = ! (bands[activeBands[a]].crossfade > 0.0);

            if (spans)
            {
                captureSegment (0, mono);
                segmentStart[0] = 0;

                while (! settled && done + chunk < numSamples && chunk + stepSize <= maxChunk
                       && nextStepKeepsActivity())
                {
                    advanceSmoothing();
                    captureSegment (numSegments, mono);
                    segmentStart[numSegments++] = chunk;
                    chunk += std::min (numSamples - done - chunk, stepSize);
                }
            }
        }

        segmentStart[numSegments] = chunk;
        process (left + done, right != nullptr ? right + done : nullptr, chunk);
        stepPosition = (stepPosition + chunk) % stepSize;
        done += chunk;
    }

    numSegments = 1;
}

void BandFilterBank::process (double* left, double* right, int n, int firstSegment) noexcept
{
    const bool mono = right == nullptr;
    const bool segmented = numSegments > 1;

    if (segmented)
    {
        // This call's samples begin at segment firstSegment's first sample.
        const int base = segmentStart[firstSegment];

        for (int s = firstSegment; s < numSegments; ++s)
        {
            if (s > firstSegment)
                segmentBoundary[s - firstSegment - 1] = segmentStart[s] - base;

            for (int i = segmentStart[s]; i < segmentStart[s + 1]; ++i)
                segmentOfSample[i - base] = s - firstSegment;
        }
    }

    for (int i = 0; i < n; ++i)
    {
        frame[i][0] = left[i];
        frame[i][1] = mono ? 0.0 : right[i];
    }

    bool midSide = false;
    numQueued = 0;

    auto convertFrame = [this, n, firstSegment] (bool toMidSide)
    {
        runPipelined (n, firstSegment);

        for (int i = 0; i < n; ++i)
            store (frame[i], toMidSide ? encode (load (frame[i])) : decode (load (frame[i])));
    };

    for (int a = 0; a < activeCount; ++a)
    {
        auto& band = bands[activeBands[a]];

        if (band.crossfade > 0.0)
        {
            if (midSide)
            {
                convertFrame (false);
                midSide = false;
            }
            else
            {
                runPipelined (n, firstSegment);
            }

            processCrossfading (band, n, mono);
            continue;
        }

        auto& stage = band.currentStage;

        if (! stage.active)
            continue;

        const auto channel = stage.channel;

        if (mono)
        {
            if (channel == ChannelMode::side)
                continue;
        }
        else if (channel == ChannelMode::mid || channel == ChannelMode::side)
        {
            if (! midSide)
            {
                convertFrame (true);
                midSide = true;
            }
        }
        else if (channel == ChannelMode::left || channel == ChannelMode::right)
        {
            if (midSide)
            {
                convertFrame (false);
                midSide = false;
            }
        }
        else if (stage.stateMidSide != midSide)
        {
            convertState (stage, midSide);
        }

        for (int s = 0; s < stage.cascade.numSections; ++s)
        {
            const double* coefficients = &stage.lanes[s][0][0];

            if (segmented)
            {
                coefficients = &segmentCoefficients[firstSegment][0][segmentOffset[activeBands[a]] + s][0];
            }
            else if (mono)
            {
                fillMonoLanes (monoLanes[numQueued], stage.cascade.sections[s]);
                coefficients = &monoLanes[numQueued][0][0];
            }

            queued[numQueued++] = { coefficients, &stage.state[s][0][0] };
        }
    }

    if (midSide)
        convertFrame (false);
    else
        runPipelined (n, firstSegment);

    // A non-finite sample means a state blew up (or came in): start afresh.
    // x * 0 is NaN exactly when x is not finite; four sums keep the additions
    // from waiting on each other.
    Pair checks[4] = { splat (0.0), splat (0.0), splat (0.0), splat (0.0) };
    const Pair zero = splat (0.0);
    int checkedUpTo = 0;

    for (; checkedUpTo + 4 <= n; checkedUpTo += 4)
        for (int k = 0; k < 4; ++k)
            checks[k] = add (checks[k], mul (load (frame[checkedUpTo + k]), zero));

    for (; checkedUpTo < n; ++checkedUpTo)
        checks[0] = add (checks[0], mul (load (frame[checkedUpTo]), zero));

    alignas (16) double checked[2];
    store (checked, add (add (checks[0], checks[1]), add (checks[2], checks[3])));
    int end = n;

    if (checked[0] != 0.0 || (! mono && checked[1] != 0.0))
    {
        auto finite = [mono] (const double* pair) { return std::isfinite (pair[0]) && (mono || std::isfinite (pair[1])); };
        int first = 0;

        while (finite (frame[first]))
            ++first;

        // The states are cleared at the end of the 16-sample step in which the
        // first bad sample came out, as if every step were its own chunk.
        end = std::min (n, first + stepSize - (stepPosition + first) % stepSize);
        reset();

        for (int i = 0; i < end; ++i)
            for (auto& v : frame[i])
                if (! std::isfinite (v))
                    v = 0.0;
    }

    for (int i = 0; i < end; ++i)
        left[i] = frame[i][0];

    if (! mono)
        for (int i = 0; i < end; ++i)
            right[i] = frame[i][1];

    if (end < n)
    {
        // end lies on a step boundary: with segments, at a segment's start.
        int next = firstSegment;

        if (segmented)
            while (segmentStart[next] - segmentStart[firstSegment] < end)
                ++next;

        const auto position = stepPosition;
        stepPosition = int32_t ((stepPosition + end) % stepSize);
        process (left + end, mono ? nullptr : right + end, n - end, next);
        stepPosition = position;
    }
}

void BandFilterBank::runPipelined (int n, int firstSegment) noexcept
{
    // While the chunk has segments, the queued coefficients point into the
    // segments' copies (laid out as those are) even when only the last
    // segment is left to run, after a bad sample restarted the chunk there.
    if (numSegments > 1)
        runQueued<true> (n, numSegments - firstSegment);
    else
        runQueued<false> (n, 1);

    numQueued = 0;
}

template <bool Segmented>
void BandFilterBank::runQueued (int n, int segments) noexcept
{
    int next = 0;
    const int32_t* segmentOf = segmentOfSample;
    constexpr int row = segmentRow;
    constexpr std::ptrdiff_t stride = segmentStride;

   #if ZOVEZ_BANK_AVX2
    if (useAvx2)
    {
        constexpr int group = 8;

        // A pair crosses a segment's start in group steps; segments are stepSize long.
        static_assert (group <= stepSize, "segments too short for the wavefront");
        const int32_t* starts = segmentBoundary;
        const int numStarts = segments - 1;

        for (; next + group <= numQueued; next += group)
            runWavefront<group / 2, Segmented, row, stride> (frame, n, queued + next, starts, numStarts);

        switch ((numQueued - next) / 2)
        {
            case 1: runWavefront<1, Segmented, row, stride> (frame, n, queued + next, starts, numStarts); next += 2; break;
            case 2: runWavefront<2, Segmented, row, stride> (frame, n, queued + next, starts, numStarts); next += 4; break;
            case 3: runWavefront<3, Segmented, row, stride> (frame, n, queued + next, starts, numStarts); next += 6; break;
            default: break;
        }
    }
   #else
    (void) segments;
   #endif

    for (; next + pipelineDepth <= numQueued; next += pipelineDepth)
        runSkewed<pipelineDepth, Segmented, row, stride> (frame, n, queued + next, segmentOf);

    switch (numQueued - next)
    {
        case 1: runSkewed<1, Segmented, row, stride> (frame, n, queued + next, segmentOf); break;
        case 2: runSkewed<2, Segmented, row, stride> (frame, n, queued + next, segmentOf); break;
        case 3: runSkewed<3, Segmented, row, stride> (frame, n, queued + next, segmentOf); break;
        case 4: runSkewed<4, Segmented, row, stride> (frame, n, queued + next, segmentOf); break;
        case 5: runSkewed<5, Segmented, row, stride> (frame, n, queued + next, segmentOf); break;
        default: break;
    }
}

void BandFilterBank::processCrossfading (BandState& band, int n, bool mono) noexcept
{
    auto& current = band.currentStage;
    auto& previous = band.previousStage;

    // Both stages run on left/right here.
    for (auto* stage : { &current, &previous })
        if (stage->stateMidSide)
            convertState (*stage, false);

    double k = band.crossfade;

    for (int i = 0; i < n; ++i)
    {
        const Pair x = load (frame[i]);
        const Pair c = runStageSample (current, x, mono);
        const Pair p = runStageSample (previous, x, mono);
        store (frame[i], add (c, mul (splat (k), sub (p, c))));

        k = std::max (k - crossfadeStep, 0.0);

        if (k == 0.0)
            previous.active = false;
    }

    band.crossfade = k;
}
