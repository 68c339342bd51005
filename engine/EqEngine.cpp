#include "EqEngine.h"

#include "Avx2.h"
#include "BandFilterDesign.h"
#include "FirKernel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
 #include <emmintrin.h>
 #define ZOVEZ_ENGINE_SSE2 1
#else
 #define ZOVEZ_ENGINE_SSE2 0
#endif

// The float conversions four samples to an instruction where the processor has AVX2.
#define ZOVEZ_ENGINE_AVX2 (ZOVEZ_ENGINE_SSE2 && ZOVEZ_AVX2)

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // One 10 ms ramp step towards a target, never past it.
    inline void rampTowards (double& ramp, double target, double step) noexcept
    {
        ramp = ramp < target ? std::min (ramp + step, target) : std::max (ramp - step, target);
    }

   #if ZOVEZ_ENGINE_SSE2
    // Four results stored from two registers, as doubles or converted to floats.
    inline void store4 (double* out, __m128d a, __m128d b) noexcept
    {
        _mm_storeu_pd (out, a);
        _mm_storeu_pd (out + 2, b);
    }

    inline void store4 (float* out, __m128d a, __m128d b) noexcept
    {
        _mm_storeu_ps (out, _mm_movelh_ps (_mm_cvtpd_ps (a), _mm_cvtpd_ps (b)));
    }

    // All ones in a lane whose magnitude exceeds 1 (never for NaN).
    inline __m128d beyondFullScale (__m128d v) noexcept
    {
        const __m128d magnitude = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
        return _mm_cmpgt_pd (_mm_and_pd (v, magnitude), _mm_set1_pd (1.0));
    }
   #endif

    /** out[i] = x[i] * g[i] * gain (without g[i] when g is null), stored as
        Sample; true when a result lies beyond +-1. A factor of exactly 1
        changes no bit, so this is the per-sample code's "multiply unless the
        factor is 1", four samples at a time. out may be x. */
    template <typename Sample>
    inline bool scaleAndFindClip (const double* x, const double* g, double gain, Sample* out, int n) noexcept
    {
        int i = 0;
        bool over = false;

       #if ZOVEZ_ENGINE_SSE2
        const __m128d factor = _mm_set1_pd (gain);
        __m128d beyond = _mm_setzero_pd();

        for (; i + 4 <= n; i += 4)
        {
            __m128d a = _mm_loadu_pd (x + i), b = _mm_loadu_pd (x + i + 2);

            if (g != nullptr)
            {
                a = _mm_mul_pd (a, _mm_loadu_pd (g + i));
                b = _mm_mul_pd (b, _mm_loadu_pd (g + i + 2));
            }

            a = _mm_mul_pd (a, factor);
            b = _mm_mul_pd (b, factor);
            store4 (out + i, a, b);
            beyond = _mm_or_pd (beyond, _mm_or_pd (beyondFullScale (a), beyondFullScale (b)));
        }

        over = _mm_movemask_pd (beyond) != 0;
       #endif

        for (; i < n; ++i)
        {
            const double v = (g != nullptr ? x[i] * g[i] : x[i]) * gain;
            out[i] = (Sample) v;
            over = over || std::abs (v) > 1.0;
        }

        return over;
    }

    /** True when a sample lies beyond +-1. */
    inline bool findClip (const double* x, int n) noexcept
    {
        int i = 0;
        bool over = false;

       #if ZOVEZ_ENGINE_SSE2
        __m128d beyond = _mm_setzero_pd();

        for (; i + 2 <= n; i += 2)
            beyond = _mm_or_pd (beyond, beyondFullScale (_mm_loadu_pd (x + i)));

        over = _mm_movemask_pd (beyond) != 0;
       #endif

        for (; i < n; ++i)
            over = over || std::abs (x[i]) > 1.0;

        return over;
    }

    /** findClip, converting x to floats in out in the same pass. */
    inline bool storeAndFindClip (const double* x, float* out, int n) noexcept
    {
        int i = 0;
        bool over = false;

       #if ZOVEZ_ENGINE_SSE2
        __m128d beyond = _mm_setzero_pd();

        for (; i + 4 <= n; i += 4)
        {
            const __m128d a = _mm_loadu_pd (x + i), b = _mm_loadu_pd (x + i + 2);
            store4 (out + i, a, b);
            beyond = _mm_or_pd (beyond, _mm_or_pd (beyondFullScale (a), beyondFullScale (b)));
        }

        over = _mm_movemask_pd (beyond) != 0;
       #endif

        for (; i < n; ++i)
        {
            out[i] = (float) x[i];
            over = over || std::abs (x[i]) > 1.0;
        }

        return over;
    }

    // The sample as a double, 0 when not finite. Written as a comparison so
    // that the loops using it vectorise; NaN fails it too.
    template <typename Sample>
    inline double sanitise (Sample x) noexcept
    {
        const double v = (double) x;
        return std::abs (v) <= std::numeric_limits<double>::max() ? v : 0.0;
    }

    /** x[i] = sanitise (in[i]), and the same into dry unless it is null. x may be in. */
    inline void takeSamples (const double* in, double* x, double* dry, int n) noexcept
    {
        if (dry != nullptr)
        {
            for (int i = 0; i < n; ++i)
            {
                const double v = sanitise (in[i]);
                x[i] = v;
                dry[i] = v;
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
                x[i] = sanitise (in[i]);
        }
    }

    /** The same from floats, four at a time. A float is finite exactly when
        its double is, so the test is made before the conversion. */
    inline void takeSamples (const float* in, double* x, double* dry, int n) noexcept
    {
        int i = 0;

       #if ZOVEZ_ENGINE_SSE2
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max());

        for (; i + 4 <= n; i += 4)
        {
            __m128 f = _mm_loadu_ps (in + i);
            f = _mm_and_ps (f, _mm_cmple_ps (_mm_and_ps (f, magnitude), largest));
            const __m128d a = _mm_cvtps_pd (f), b = _mm_cvtps_pd (_mm_movehl_ps (f, f));
            store4 (x + i, a, b);

            if (dry != nullptr)
                store4 (dry + i, a, b);
        }
       #endif

        for (; i < n; ++i)
        {
            const double v = sanitise (in[i]);
            x[i] = v;

            if (dry != nullptr)
                dry[i] = v;
        }
    }

   #if ZOVEZ_ENGINE_AVX2
    // The float passes again, four samples to a register: each conversion,
    // product and comparison is the one the SSE2 and scalar code make, which
    // take the last few samples.
    ZOVEZ_AVX2_FUNCTION void takeSamplesAvx2 (const float* in, double* x, double* dry, int n) noexcept
    {
        int i = 0;
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max());

        for (; i + 4 <= n; i += 4)
        {
            __m128 f = _mm_loadu_ps (in + i);
            f = _mm_and_ps (f, _mm_cmp_ps (_mm_and_ps (f, magnitude), largest, _CMP_LE_OQ));
            const __m256d v = _mm256_cvtps_pd (f);
            _mm256_storeu_pd (x + i, v);

            if (dry != nullptr)
                _mm256_storeu_pd (dry + i, v);
        }

        takeSamples (in + i, x + i, dry != nullptr ? dry + i : nullptr, n - i);
    }

    ZOVEZ_AVX2_FUNCTION bool scaleAndFindClipAvx2 (const double* x, const double* g, double gain, float* out, int n) noexcept
    {
        int i = 0;
        const __m256d factor = _mm256_set1_pd (gain), one = _mm256_set1_pd (1.0);
        const __m256d magnitude = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffLL));
        __m256d beyond = _mm256_setzero_pd();

        for (; i + 4 <= n; i += 4)
        {
            __m256d v = _mm256_loadu_pd (x + i);

            if (g != nullptr)
                v = _mm256_mul_pd (v, _mm256_loadu_pd (g + i));

            v = _mm256_mul_pd (v, factor);
            _mm_storeu_ps (out + i, _mm256_cvtpd_ps (v));
            beyond = _mm256_or_pd (beyond, _mm256_cmp_pd (_mm256_and_pd (v, magnitude), one, _CMP_GT_OQ));
        }

        const bool tailOver = scaleAndFindClip (x + i, g != nullptr ? g + i : nullptr, gain, out + i, n - i);
        return _mm256_movemask_pd (beyond) != 0 || tailOver;
    }

    ZOVEZ_AVX2_FUNCTION bool storeAndFindClipAvx2 (const double* x, float* out, int n) noexcept
    {
        int i = 0;
        const __m256d one = _mm256_set1_pd (1.0);
        const __m256d magnitude = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffLL));
        __m256d beyond = _mm256_setzero_pd();

        for (; i + 4 <= n; i += 4)
        {
            const __m256d v = _mm256_loadu_pd (x + i);
            _mm_storeu_ps (out + i, _mm256_cvtpd_ps (v));
            beyond = _mm256_or_pd (beyond, _mm256_cmp_pd (_mm256_and_pd (v, magnitude), one, _CMP_GT_OQ));
        }

        const bool tailOver = storeAndFindClip (x + i, out + i, n - i);
        return _mm256_movemask_pd (beyond) != 0 || tailOver;
    }
   #endif

    // The passes over a channel as the engine calls them: the AVX2 twins for
    // float buffers where allowed, the SSE2 code otherwise.
    template <typename Sample>
    inline void takeInput (const Sample* in, double* x, double* dry, int n, bool avx2) noexcept
    {
       #if ZOVEZ_ENGINE_AVX2
        if constexpr (std::is_same_v<Sample, float>)
        {
            if (avx2)
            {
                takeSamplesAvx2 (in, x, dry, n);
                return;
            }
        }
       #endif

        (void) avx2;
        takeSamples (in, x, dry, n);
    }

    template <typename Sample>
    inline bool scaleOutput (const double* x, const double* g, double gain, Sample* out, int n, bool avx2) noexcept
    {
       #if ZOVEZ_ENGINE_AVX2
        if constexpr (std::is_same_v<Sample, float>)
            if (avx2)
                return scaleAndFindClipAvx2 (x, g, gain, out, n);
       #endif

        (void) avx2;
        return scaleAndFindClip (x, g, gain, out, n);
    }

    inline bool storeOutput (const double* x, float* out, int n, bool avx2) noexcept
    {
       #if ZOVEZ_ENGINE_AVX2
        if (avx2)
            return storeAndFindClipAvx2 (x, out, n);
       #endif

        (void) avx2;
        return storeAndFindClip (x, out, n);
    }
}

EqEngine::EqEngine()
{
    setAvx2Allowed (true);
}

void EqEngine::setAvx2Allowed (bool allowed) noexcept
{
   #if ZOVEZ_ENGINE_AVX2
    useAvx2 = allowed && Avx2::isPresent();
   #else
    useAvx2 = false;
    (void) allowed;
   #endif
}

EqEngine::~EqEngine()
{
    // The convolvers release theirs into their own rings, which delete them.
    parkKernel (nullptr);
}

void EqEngine::prepare (double fs)
{
    sampleRate = fs;
    bank.prepare (fs);
    levelMatch.prepare (fs);
    rampStep = 1.0 / (0.01 * fs);
    outputCoefficient = std::exp (-1.0 / (0.02 * fs));

    for (auto& channels : listenState)
        channels[0] = channels[1] = 0.0;

    listenRamp = 0.0;
    bypassRamp = 0.0;
    applyAtOnce = true;
    clipped = false;

    convolvers[0].prepare (firLengthFor (EqMode::linear, fs), fs);
    convolvers[1].prepare (firLengthFor (EqMode::linearHQ, fs), fs);

    if (parkedKernel != nullptr)
    {
        retire (parkedKernel);
        parkedKernel = nullptr;
    }

    for (auto& line : dryDelay)
        line.assign ((size_t) convolvers[1].latency() + 1, 0.0);

    delayPosition = 0;
    inputGain = 1.0;
    modeGain = 1.0;
}

void EqEngine::offerHeldKernels() noexcept
{
    retiredKernels.retryHeld();
    convolvers[0].retired().retryHeld();
    convolvers[1].retired().retryHeld();
}

void EqEngine::retire (FirKernel* kernel) noexcept
{
    if (kernel != nullptr)
        retiredKernels.push (kernel);
}

void EqEngine::parkKernel (FirKernel* kernel) noexcept
{
    if (parkedKernel != nullptr && parkedKernel != kernel)
        retire (parkedKernel);

    parkedKernel = kernel;
}

int EqEngine::getLatency() const noexcept
{
    if (currentMode == EqMode::zeroLatency)
        return 0;

    return convolvers[currentMode == EqMode::linearHQ ? 1 : 0].latency();
}

void EqEngine::setSnapshot (const ProcessingSnapshot& s) noexcept
{
    snapshot = s;
    bank.setBands (s.bands);

    setUpListening (s);

    // The power only when the setting moved: it is most of what an unchanged
    // snapshot costs here.
    if (! (s.outputDb == outputDbOfTarget))
    {
        outputGainTarget = std::pow (10.0, s.outputDb / 20.0);
        outputDbOfTarget = s.outputDb;
    }

    if (applyAtOnce)
    {
        setMode (s.mode);
        inputGain = 1.0;
        outputGain = outputGainTarget;
        bypassRamp = s.bypass ? 1.0 : 0.0;
        deltaRamp = s.delta ? 1.0 : 0.0;
        monitorMode = s.monitor;
        monitorRamp = s.monitor != 0 ? 1.0 : 0.0;
        applyAtOnce = false;
    }
}

void EqEngine::setUpListening (const ProcessingSnapshot& s) noexcept
{
    listenActive = false;

    const int index = s.listenedBand;
    if (index < 0 || index >= BandSnapshot::numBands)
        return;

    const auto& b = s.bands.bands[index];
    if (! b.enabled || b.type == FilterType::tilt || b.type < 0 || b.type >= FilterType::count)
        return;

    if (b.type == FilterType::bell || b.type == FilterType::notch)
    {
        // A band-pass of peak gain 1 at the band's frequency with its Q.
        const double f = std::max (std::min (b.frequency, 0.49 * sampleRate), 1.0);
        const double q = std::clamp (b.q, 0.1, 40.0);
        const double w = 2.0 * pi * f / sampleRate;
        const double v = (sampleRate * 0.5) / f;
        const double vq = v / q;
        double a1, a2;
        matchedPoles (w, q, a1, a2);

        listenFilter = BiquadCascade();
        listenFilter.sections[0] = matchedSecondOrder (a1, a2, 0.0, vq * vq / ((1.0 - v * v) * (1.0 - v * v) + vq * vq), 1.0, w);
        listenFilter.numSections = 1;
    }
    else
    {
        // Shelves and cuts: hear what the band acts on, through one Butterworth section.
        BandParams p;
        p.enabled = true;
        p.type = (b.type == FilterType::lowShelf || b.type == FilterType::lowCut) ? FilterType::highCut : FilterType::lowCut;
        p.frequency = b.frequency;
        p.gainDb = 0.0;
        p.q = 1.0;
        p.slopeDbPerOct = 12;
        p.channel = ChannelMode::stereo;
        listenFilter = designBandFilter (p, sampleRate);
    }

    if (b.channel != listenChannel || index != listenedBand)
        for (auto& channels : listenState)
            channels[0] = channels[1] = 0.0;

    listenChannel = b.channel;
    listenedBand = index;
    listenActive = true;
}

void EqEngine::setMode (int m) noexcept
{
    currentMode = m;

    if (m == EqMode::zeroLatency)
    {
        bank.reset();
        bank.snapNext = true;
        bank.stepPosition = 0;
        // Snap to the current settings now, so the fade-in that follows runs on
        // filters that are not cleared again by the next block's snapshot.
        bank.setBands (snapshot.bands);
    }
    else
    {
        auto& c = convolverFor (m);
        c.releaseKernels();
        c.reset();

        if (parkedKernel != nullptr)
        {
            if (parkedKernel->length == firLengthFor (m, sampleRate))
                c.setKernel (parkedKernel);
            else
                retire (parkedKernel);

            parkedKernel = nullptr;
        }

        for (auto& line : dryDelay)
            std::fill (line.begin(), line.end(), 0.0);

        delayPosition = 0;
    }

    inputGain = 0.0;
    modeGain = 1.0;
}

void EqEngine::process (double* left, double* right, int numSamples) noexcept
{
    for (int offset = 0; offset < numSamples; offset += subBlockSize)
    {
        const int n = std::min (subBlockSize, numSamples - offset);
        processSubBlock (left + offset, right != nullptr ? right + offset : nullptr, n);
    }
}

void EqEngine::process (float* left, float* right, int numSamples) noexcept
{
    for (int offset = 0; offset < numSamples; offset += subBlockSize)
    {
        const int n = std::min (subBlockSize, numSamples - offset);
        processSubBlock (left + offset, right != nullptr ? right + offset : nullptr, n);
    }
}

template <typename Sample>
void EqEngine::processSubBlock (Sample* inLeft, Sample* inRight, int n) noexcept
{
    if (snapshot.mode != currentMode && modeGain <= 0.0)
        setMode (snapshot.mode);

    // Where the sub-block is worked on in double precision.
    double* left = workLeft;
    double* right = inRight != nullptr ? workRight : nullptr;

    if constexpr (std::is_same_v<Sample, double>)
    {
        left = inLeft;
        right = inRight;
    }

    const bool stereo = right != nullptr;
    const bool fast = isAtRest (stereo);
    const bool matching = snapshot.levelMatch || ! levelMatch.isAtRest();

    // At rest without level match nothing reads the dry signal, except the
    // delay lines of the linear modes.
    const bool needDry = ! fast || matching || currentMode != EqMode::zeroLatency;

    if (inputGain < 1.0)
    {
        for (int i = 0; i < n; ++i)
        {
            double l = sanitise (inLeft[i]);
            double r = stereo ? sanitise (inRight[i]) : 0.0;

            if (inputGain < 1.0)
            {
                inputGain = std::min (inputGain + rampStep, 1.0);
                l *= inputGain;
                r *= inputGain;
            }

            left[i] = l;
            if (stereo)
                right[i] = r;

            dryLeft[i] = l;
            dryRight[i] = r;
        }
    }
    else
    {
        // The same without the fade-in, one channel at a time, the dry copy
        // taken in the same pass.
        takeInput (inLeft, left, needDry ? dryLeft : nullptr, n, useAvx2);

        if (stereo)
            takeInput (inRight, right, needDry ? dryRight : nullptr, n, useAvx2);
        else if (needDry)
            std::fill (dryRight, dryRight + n, 0.0);
    }

    if (currentMode == EqMode::zeroLatency)
    {
        bank.run (left, right, n);
    }
    else
    {
        auto& c = convolverFor (currentMode);
        c.process (left, right, n);

        // The dry path is delayed exactly like the convolver's output.
        const int size = (int) dryDelay[0].size();
        const int latency = c.latency();
        double* lineL = dryDelay[0].data();
        double* lineR = dryDelay[1].data();
        int write = delayPosition;
        int read = (delayPosition - latency + size) % size;

        for (int i = 0; i < n; ++i)
        {
            lineL[write] = dryLeft[i];
            lineR[write] = dryRight[i];
            dryLeft[i] = lineL[read];
            dryRight[i] = lineR[read];

            if (++write == size) write = 0;
            if (++read == size) read = 0;
        }

        delayPosition = write;
    }

    outputStage (left, right, inLeft, inRight, n, fast, matching);
}

bool EqEngine::isAtRest (bool stereo) const noexcept
{
    const auto& s = snapshot;
    return ! listenActive && listenRamp == 0.0 && ! s.delta && deltaRamp == 0.0 && ! s.bypass
        && bypassRamp == 0.0 && monitorMode == 0 && (! stereo || s.monitor == 0)
        && s.mode == currentMode && modeGain >= 1.0 && outputGain == outputGainTarget;
}

template <typename Sample>
void EqEngine::outputStage (double* left, double* right, Sample* outLeft, Sample* outRight, int n, bool fast, bool matching) noexcept
{
    const bool stereo = right != nullptr;
    const int numChannels = stereo ? 2 : 1;
    const auto& s = snapshot;

    if (fast && ! matching && outputGain == 1.0)
    {
        // Nothing to apply: only the clip flag (and the conversion to float).
        bool overL, overR;

        if constexpr (std::is_same_v<Sample, double>)
        {
            overL = findClip (left, n);
            overR = stereo && findClip (right, n);
        }
        else
        {
            overL = storeOutput (left, outLeft, n, useAvx2);
            overR = stereo && storeOutput (right, outRight, n, useAvx2);
        }

        if (overL || overR)
            clipped = true;

        return;
    }

    if (fast)
    {
        // Level match, then the output gain, over whole channels.
        const double* g = nullptr;

        if (matching)
        {
            levelMatch.process (dryLeft, stereo ? dryRight : nullptr, left, right, matchGains, n, numChannels, s.levelMatch);
            g = matchGains;
        }

        const bool overL = scaleOutput (left, g, outputGain, outLeft, n, useAvx2);
        const bool overR = stereo && scaleOutput (right, g, outputGain, outRight, n, useAvx2);

        if (overL || overR)
            clipped = true;

        return;
    }

    // Level match reads only the dry and the equalised signal, which nothing
    // below changes before it reads them: its gains are worked out first.
    levelMatch.process (dryLeft, stereo ? dryRight : nullptr, left, right, matchGains, n, numChannels, s.levelMatch);

    const int wantedMonitor = stereo ? s.monitor : 0;

    for (int i = 0; i < n; ++i)
    {
        const double dl = dryLeft[i], dr = dryRight[i];
        double wl = left[i];
        double wr = stereo ? right[i] : 0.0;

        // Level match.
        const double g = matchGains[i];
        if (g != 1.0)
        {
            wl *= g;
            wr *= g;
        }

        // Band listening: the dry input through the listening filter.
        rampTowards (listenRamp, listenActive ? 1.0 : 0.0, rampStep);
        double ul = wl, ur = wr;

        if (listenRamp > 0.0)
        {
            double v;
            switch (listenChannel)
            {
                case ChannelMode::side:  v = stereo ? (dl - dr) * 0.5 : 0.0; break;
                case ChannelMode::left:  v = dl; break;
                case ChannelMode::right: v = stereo ? dr : dl; break;
                default:                 v = stereo ? (dl + dr) * 0.5 : dl; break;
            }

            for (int k = 0; k < listenFilter.numSections; ++k)
            {
                const auto& c = listenFilter.sections[k];
                auto& st = listenState[k];
                const double y = c.b0 * v + st[0];
                st[0] = c.b1 * v - c.a1 * y + st[1];
                st[1] = c.b2 * v - c.a2 * y;
                v = y;
            }

            if (listenRamp >= 1.0)
            {
                ul = v;
                ur = v;
            }
            else
            {
                ul = wl + (v - wl) * listenRamp;
                ur = wr + (v - wr) * listenRamp;
            }
        }

        // Output gain, smoothed with a 20 ms time constant.
        outputGain = (outputGain - outputGainTarget) * outputCoefficient + outputGainTarget;
        if (std::abs (outputGain - outputGainTarget) < 1e-9)
            outputGain = outputGainTarget;

        // Delta: what the equaliser adds or removes; the output gain does not apply.
        rampTowards (deltaRamp, (s.delta && ! listenActive) ? 1.0 : 0.0, rampStep);

        if (deltaRamp >= 1.0)
        {
            ul -= dl;
            ur -= dr;
        }
        else if (deltaRamp > 0.0)
        {
            ul = (1.0 - deltaRamp) * ul * outputGain + deltaRamp * (ul - dl);
            ur = (1.0 - deltaRamp) * ur * outputGain + deltaRamp * (ur - dr);
        }
        else if (outputGain != 1.0)
        {
            ul *= outputGain;
            ur *= outputGain;
        }

        // Bypass.
        rampTowards (bypassRamp, s.bypass ? 1.0 : 0.0, rampStep);
        double el = ul, er = ur;

        if (bypassRamp >= 1.0)
        {
            el = dl;
            er = dr;
        }
        else if (bypassRamp > 0.0)
        {
            el = ul + (dl - ul) * bypassRamp;
            er = ur + (dr - ur) * bypassRamp;
        }

        // Monitor: fade out, change the fold-down, fade in.
        if (wantedMonitor != monitorMode)
        {
            monitorRamp = std::max (monitorRamp - rampStep, 0.0);
            if (monitorRamp <= 0.0)
                monitorMode = wantedMonitor;
        }
        else if (monitorMode != 0)
        {
            monitorRamp = std::min (monitorRamp + rampStep, 1.0);
        }

        if (monitorMode != 0 && monitorRamp > 0.0)
        {
            double m;
            switch (monitorMode)
            {
                case ChannelMode::mid:  m = (el + er) * 0.5; break;
                case ChannelMode::side: m = (el - er) * 0.5; break;
                case ChannelMode::left: m = el; break;
                default:                m = er; break;
            }

            if (monitorRamp >= 1.0)
            {
                el = m;
                er = m;
            }
            else
            {
                el += (m - el) * monitorRamp;
                er += (m - er) * monitorRamp;
            }
        }

        // Mode switch fade, at the very end of the chain.
        if (s.mode != currentMode)
            modeGain = std::max (modeGain - rampStep, 0.0);
        else if (modeGain < 1.0)
            modeGain = std::min (modeGain + rampStep, 1.0);

        if (modeGain < 1.0)
        {
            el *= modeGain;
            er *= modeGain;
        }

        if (std::abs (el) > 1.0 || std::abs (er) > 1.0)
            clipped = true;

        outLeft[i] = (Sample) el;
        if (stereo)
            outRight[i] = (Sample) er;
    }
}
