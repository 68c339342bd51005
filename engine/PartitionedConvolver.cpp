#include "PartitionedConvolver.h"

#include "Avx2.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
 #define ZOVEZ_CONVOLVER_SSE2 1
 #include <immintrin.h>
#endif

#define ZOVEZ_CONVOLVER_AVX2 (ZOVEZ_CONVOLVER_SSE2 && ZOVEZ_AVX2)

namespace
{
    /** sum += h0 x0 (+ h1 x1) over `bins` complex bins, each array split into
        its real parts followed by its imaginary parts. Two products share one
        pass when they can: the sum is then read and written once instead of
        twice, and at the long kernels memory is what limits. */
   #if ! ZOVEZ_CONVOLVER_SSE2
    void multiplyAddPlain (double* sum, const double* h0, const double* x0, const double* h1, const double* x1, int bins) noexcept
    {
        for (int i = 0; i < bins; ++i)
        {
            sum[i]        += h0[i] * x0[i] - h0[bins + i] * x0[bins + i];
            sum[bins + i] += h0[i] * x0[bins + i] + h0[bins + i] * x0[i];
        }

        if (h1 != nullptr)
            multiplyAddPlain (sum, h1, x1, nullptr, nullptr, bins);
    }
   #endif

    /** sum0 += h x0 and sum1 += h x1 over bins [from, bins), one bin at a time. */
    inline void multiplyAddSharedTail (double* sum0, double* sum1, const double* h, const double* x0, const double* x1,
                                       int from, int bins) noexcept
    {
        double *sum0Im = sum0 + bins, *sum1Im = sum1 + bins;
        const double *hIm = h + bins, *x0Im = x0 + bins, *x1Im = x1 + bins;
        for (int i = from; i < bins; ++i)
        {
            sum0[i]   += h[i] * x0[i] - hIm[i] * x0Im[i];
            sum0Im[i] += h[i] * x0Im[i] + hIm[i] * x0[i];
            sum1[i]   += h[i] * x1[i] - hIm[i] * x1Im[i];
            sum1Im[i] += h[i] * x1Im[i] + hIm[i] * x1[i];
        }
    }

    /** sum0 += h x0 and sum1 += h x1, then (when g is not null) sum0 += g y0
        and sum1 += g y1: one kernel partition against both channels' input
        spectra, so the partition is read once for the pair, and optionally the
        next partition in the same pass, so the sums are read and written once
        for both. Each sum gets exactly what separate products would add to it,
        in the same order. */
   #if ! ZOVEZ_CONVOLVER_SSE2
    void multiplyAddSharedPlain (double* sum0, double* sum1, const double* h, const double* x0, const double* x1,
                                 const double* g, const double* y0, const double* y1, int bins) noexcept
    {
        multiplyAddSharedTail (sum0, sum1, h, x0, x1, 0, bins);
        if (g != nullptr)
            multiplyAddSharedTail (sum0, sum1, g, y0, y1, 0, bins);
    }
   #endif

   #if ZOVEZ_CONVOLVER_SSE2
    /** One partition a against both channels' spectra b and c at bins i and
        i + 1: (re0, im0) += a b and (re1, im1) += a c. */
    inline void addPairSse2 (const double* a, const double* b, const double* c, int i, int bins,
                             __m128d& re0, __m128d& im0, __m128d& re1, __m128d& im1) noexcept
    {
        const __m128d ar = _mm_loadu_pd (a + i), ai = _mm_loadu_pd (a + bins + i);
        const __m128d br = _mm_loadu_pd (b + i), bi = _mm_loadu_pd (b + bins + i);
        const __m128d cr = _mm_loadu_pd (c + i), ci = _mm_loadu_pd (c + bins + i);
        re0 = _mm_add_pd (re0, _mm_sub_pd (_mm_mul_pd (ar, br), _mm_mul_pd (ai, bi)));
        im0 = _mm_add_pd (im0, _mm_add_pd (_mm_mul_pd (ar, bi), _mm_mul_pd (ai, br)));
        re1 = _mm_add_pd (re1, _mm_sub_pd (_mm_mul_pd (ar, cr), _mm_mul_pd (ai, ci)));
        im1 = _mm_add_pd (im1, _mm_add_pd (_mm_mul_pd (ar, ci), _mm_mul_pd (ai, cr)));
    }

    void multiplyAddSharedSse2 (double* sum0, double* sum1, const double* h, const double* x0, const double* x1,
                                const double* g, const double* y0, const double* y1, int bins) noexcept
    {
        double *sum0Im = sum0 + bins, *sum1Im = sum1 + bins;
        int i = 0;

        for (; i + 2 <= bins; i += 2)
        {
            __m128d re0 = _mm_loadu_pd (sum0 + i), im0 = _mm_loadu_pd (sum0Im + i);
            __m128d re1 = _mm_loadu_pd (sum1 + i), im1 = _mm_loadu_pd (sum1Im + i);

            addPairSse2 (h, x0, x1, i, bins, re0, im0, re1, im1);
            if (g != nullptr)
                addPairSse2 (g, y0, y1, i, bins, re0, im0, re1, im1);

            _mm_storeu_pd (sum0 + i, re0);
            _mm_storeu_pd (sum0Im + i, im0);
            _mm_storeu_pd (sum1 + i, re1);
            _mm_storeu_pd (sum1Im + i, im1);
        }
        multiplyAddSharedTail (sum0, sum1, h, x0, x1, i, bins);
        if (g != nullptr)
            multiplyAddSharedTail (sum0, sum1, g, y0, y1, i, bins);
    }

    void multiplyAddSse2 (double* sum, const double* h0, const double* x0, const double* h1, const double* x1, int bins) noexcept
    {
        double* sumIm = sum + bins;
        const double *h0Im = h0 + bins, *x0Im = x0 + bins;
        int i = 0;

        if (h1 != nullptr)
        {
            const double *h1Im = h1 + bins, *x1Im = x1 + bins;
            for (; i + 2 <= bins; i += 2)
            {
                const __m128d ar = _mm_loadu_pd (h0 + i), ai = _mm_loadu_pd (h0Im + i);
                const __m128d br = _mm_loadu_pd (x0 + i), bi = _mm_loadu_pd (x0Im + i);
                const __m128d cr = _mm_loadu_pd (h1 + i), ci = _mm_loadu_pd (h1Im + i);
                const __m128d dr = _mm_loadu_pd (x1 + i), di = _mm_loadu_pd (x1Im + i);
                const __m128d re = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (ar, br), _mm_mul_pd (ai, bi)),
                                               _mm_sub_pd (_mm_mul_pd (cr, dr), _mm_mul_pd (ci, di)));
                const __m128d im = _mm_add_pd (_mm_add_pd (_mm_mul_pd (ar, bi), _mm_mul_pd (ai, br)),
                                               _mm_add_pd (_mm_mul_pd (cr, di), _mm_mul_pd (ci, dr)));
                _mm_storeu_pd (sum + i, _mm_add_pd (_mm_loadu_pd (sum + i), re));
                _mm_storeu_pd (sumIm + i, _mm_add_pd (_mm_loadu_pd (sumIm + i), im));
            }
            for (; i < bins; ++i)
            {
                sum[i]   += h0[i] * x0[i] - h0Im[i] * x0Im[i] + (h1[i] * x1[i] - h1Im[i] * x1Im[i]);
                sumIm[i] += h0[i] * x0Im[i] + h0Im[i] * x0[i] + (h1[i] * x1Im[i] + h1Im[i] * x1[i]);
            }
            return;
        }

        for (; i + 2 <= bins; i += 2)
        {
            const __m128d ar = _mm_loadu_pd (h0 + i), ai = _mm_loadu_pd (h0Im + i);
            const __m128d br = _mm_loadu_pd (x0 + i), bi = _mm_loadu_pd (x0Im + i);
            const __m128d re = _mm_sub_pd (_mm_mul_pd (ar, br), _mm_mul_pd (ai, bi));
            const __m128d im = _mm_add_pd (_mm_mul_pd (ar, bi), _mm_mul_pd (ai, br));
            _mm_storeu_pd (sum + i, _mm_add_pd (_mm_loadu_pd (sum + i), re));
            _mm_storeu_pd (sumIm + i, _mm_add_pd (_mm_loadu_pd (sumIm + i), im));
        }
        for (; i < bins; ++i)
        {
            sum[i]   += h0[i] * x0[i] - h0Im[i] * x0Im[i];
            sumIm[i] += h0[i] * x0Im[i] + h0Im[i] * x0[i];
        }
    }
   #endif

   #if ZOVEZ_CONVOLVER_AVX2
    ZOVEZ_AVX2_FMA_FUNCTION
    void multiplyAddAvx2 (double* sum, const double* h0, const double* x0, const double* h1, const double* x1, int bins) noexcept
    {
        double* sumIm = sum + bins;
        const double *h0Im = h0 + bins, *x0Im = x0 + bins;
        int i = 0;

        if (h1 != nullptr)
        {
            const double *h1Im = h1 + bins, *x1Im = x1 + bins;
            for (; i + 4 <= bins; i += 4)
            {
                const __m256d ar = _mm256_loadu_pd (h0 + i), ai = _mm256_loadu_pd (h0Im + i);
                const __m256d br = _mm256_loadu_pd (x0 + i), bi = _mm256_loadu_pd (x0Im + i);
                const __m256d cr = _mm256_loadu_pd (h1 + i), ci = _mm256_loadu_pd (h1Im + i);
                const __m256d dr = _mm256_loadu_pd (x1 + i), di = _mm256_loadu_pd (x1Im + i);
                __m256d re = _mm256_loadu_pd (sum + i), im = _mm256_loadu_pd (sumIm + i);
                re = _mm256_fnmadd_pd (ai, bi, _mm256_fmadd_pd (ar, br, re));
                im = _mm256_fmadd_pd (ai, br, _mm256_fmadd_pd (ar, bi, im));
                re = _mm256_fnmadd_pd (ci, di, _mm256_fmadd_pd (cr, dr, re));
                im = _mm256_fmadd_pd (ci, dr, _mm256_fmadd_pd (cr, di, im));
                _mm256_storeu_pd (sum + i, re);
                _mm256_storeu_pd (sumIm + i, im);
            }
            for (; i < bins; ++i)
            {
                sum[i]   += h0[i] * x0[i] - h0Im[i] * x0Im[i] + (h1[i] * x1[i] - h1Im[i] * x1Im[i]);
                sumIm[i] += h0[i] * x0Im[i] + h0Im[i] * x0[i] + (h1[i] * x1Im[i] + h1Im[i] * x1[i]);
            }
            return;
        }

        for (; i + 4 <= bins; i += 4)
        {
            const __m256d ar = _mm256_loadu_pd (h0 + i), ai = _mm256_loadu_pd (h0Im + i);
            const __m256d br = _mm256_loadu_pd (x0 + i), bi = _mm256_loadu_pd (x0Im + i);
            __m256d re = _mm256_loadu_pd (sum + i), im = _mm256_loadu_pd (sumIm + i);
            re = _mm256_fnmadd_pd (ai, bi, _mm256_fmadd_pd (ar, br, re));
            im = _mm256_fmadd_pd (ai, br, _mm256_fmadd_pd (ar, bi, im));
            _mm256_storeu_pd (sum + i, re);
            _mm256_storeu_pd (sumIm + i, im);
        }
        for (; i < bins; ++i)
        {
            sum[i]   += h0[i] * x0[i] - h0Im[i] * x0Im[i];
            sumIm[i] += h0[i] * x0Im[i] + h0Im[i] * x0[i];
        }
    }
   #endif

   #if ZOVEZ_CONVOLVER_AVX2
    /** addPairSse2 on four bins, each product added with a fused multiply-add. */
    ZOVEZ_AVX2_FMA_FUNCTION
    inline void addPairAvx2 (const double* a, const double* b, const double* c, int i, int bins,
                             __m256d& re0, __m256d& im0, __m256d& re1, __m256d& im1) noexcept
    {
        const __m256d ar = _mm256_loadu_pd (a + i), ai = _mm256_loadu_pd (a + bins + i);
        const __m256d br = _mm256_loadu_pd (b + i), bi = _mm256_loadu_pd (b + bins + i);
        const __m256d cr = _mm256_loadu_pd (c + i), ci = _mm256_loadu_pd (c + bins + i);
        re0 = _mm256_fnmadd_pd (ai, bi, _mm256_fmadd_pd (ar, br, re0));
        im0 = _mm256_fmadd_pd (ai, br, _mm256_fmadd_pd (ar, bi, im0));
        re1 = _mm256_fnmadd_pd (ai, ci, _mm256_fmadd_pd (ar, cr, re1));
        im1 = _mm256_fmadd_pd (ai, cr, _mm256_fmadd_pd (ar, ci, im1));
    }

    ZOVEZ_AVX2_FMA_FUNCTION
    void multiplyAddSharedAvx2 (double* sum0, double* sum1, const double* h, const double* x0, const double* x1,
                                const double* g, const double* y0, const double* y1, int bins) noexcept
    {
        double *sum0Im = sum0 + bins, *sum1Im = sum1 + bins;
        int i = 0;

        for (; i + 4 <= bins; i += 4)
        {
            __m256d re0 = _mm256_loadu_pd (sum0 + i), im0 = _mm256_loadu_pd (sum0Im + i);
            __m256d re1 = _mm256_loadu_pd (sum1 + i), im1 = _mm256_loadu_pd (sum1Im + i);

            addPairAvx2 (h, x0, x1, i, bins, re0, im0, re1, im1);
            if (g != nullptr)
                addPairAvx2 (g, y0, y1, i, bins, re0, im0, re1, im1);

            _mm256_storeu_pd (sum0 + i, re0);
            _mm256_storeu_pd (sum0Im + i, im0);
            _mm256_storeu_pd (sum1 + i, re1);
            _mm256_storeu_pd (sum1Im + i, im1);
        }
        multiplyAddSharedTail (sum0, sum1, h, x0, x1, i, bins);
        if (g != nullptr)
            multiplyAddSharedTail (sum0, sum1, g, y0, y1, i, bins);
    }
   #endif

    /** Products go in pairs, which cost little more than one: an odd share of
        a running kernel is rounded up by one product, taken from the next
        chunk's share (the period's total stays the same). */
    int pairedShare (int done, int target, int tail) noexcept
    {
        return target > done && ((target - done) & 1) != 0 && target < tail ? target + 1 : target;
    }

    /** ceil (a * b / c) for non-negative values, without overflow at our sizes. */
    int ceilDiv (int64_t a, int64_t b, int64_t c) noexcept
    {
        return (int) ((a * b + c - 1) / c);
    }
}

//==============================================================================
void PartitionedConvolver::prepare (int firLength, double sampleRate)
{
    releaseKernels();

    const int32_t length = std::max (firLength, 1);
    partitionSize = FirKernel::partitionSizeFor (length);
    numPartitions = FirKernel::numPartitionsFor (length);
    latencySamples = partitionSize + length / 2;
    crossfadeLength = std::max (1, (int) std::lround (0.02 * sampleRate));
    crossfadePosition = 0;
    delayPosition = 0;

    const auto p = (size_t) partitionSize;
    const auto slotSize = 2 * p + 2;

    fft.prepare (2 * partitionSize);
    work.assign (2 * p, Radix2Fft::Complex());

    for (auto& buffer : transformInput)
        buffer.assign (2 * p, Radix2Fft::Complex());

    for (size_t ch = 0; ch < 2; ++ch)
    {
        delayedInput[ch].assign (p, 0.0);
        inputSpectra[ch].assign (slotSize * (size_t) numPartitions, 0.0);
        delayLine[ch].assign ((size_t) latencySamples, 0.0);
    }

    for (auto& a : accumulators)
        for (auto& s : a.sums)
            s.assign (slotSize, 0.0);

   #if ZOVEZ_CONVOLVER_SSE2
    multiplyAdd = multiplyAddSse2;
    multiplyAddShared = multiplyAddSharedSse2;
   #else
    multiplyAdd = multiplyAddPlain;
    multiplyAddShared = multiplyAddSharedPlain;
   #endif
   #if ZOVEZ_CONVOLVER_AVX2
    if (Avx2::isPresentWithFma())
    {
        multiplyAdd = multiplyAddAvx2;
        multiplyAddShared = multiplyAddSharedAvx2;
    }
   #endif

    reset();
}

void PartitionedConvolver::reset() noexcept
{
    for (size_t ch = 0; ch < 2; ++ch)
        for (auto* buffer : { &delayLine[ch], &inputSpectra[ch] })
            std::fill (buffer->begin(), buffer->end(), 0.0);

    for (auto& a : accumulators)
    {
        a.kernel = nullptr;
        a.productsDone = 0;
        for (auto& s : a.sums)
            std::fill (s.begin(), s.end(), 0.0);
    }

    for (auto* buffer : { &transformInput[0], &transformInput[1], &work })
        std::fill (buffer->begin(), buffer->end(), Radix2Fft::Complex());
    activeInput = 0;

    // Silence until the first boundary: the second halves of these stay
    // untouched through the first period.
    currentSpectrum = transformInput[1].data();
    previousSpectrum = work.data();

    fdlIndex = 0;
    fillPosition = 0;
}

void PartitionedConvolver::setKernel (FirKernel* kernel) noexcept
{
    if (kernel == nextKernel || (kernel == currentKernel && nextKernel == nullptr))
        return;

    if (isReal (kernel) && ! fits (*kernel))
    {
        if (kernel != currentKernel && kernel != previousKernel)
            retire (kernel);
        return;
    }

    auto* displaced = nextKernel;
    nextKernel = kernel;

    if (displaced != nullptr && displaced != currentKernel && displaced != previousKernel)
        retire (displaced);
}

void PartitionedConvolver::releaseKernels() noexcept
{
    FirKernel* taken[] = { currentKernel, previousKernel, nextKernel };
    currentKernel = previousKernel = nextKernel = nullptr;
    crossfading = false;

    for (int i = 0; i < 3; ++i)
    {
        const bool seenBefore = std::find (taken, taken + i, taken[i]) != taken + i;
        if (taken[i] != nullptr && ! seenBefore)
            retire (taken[i]);
    }
}

//==============================================================================
void PartitionedConvolver::process (double* left, double* right, int numSamples) noexcept
{
    if (latencySamples <= 0 || left == nullptr)
        return;

    retiredKernels.retryHeld();

    numChannels = right != nullptr ? 2 : 1;
    double* const io[2] = { left, right };
    const int p = partitionSize;

    for (int done = 0; done < numSamples;)
    {
        const int c = std::min (p - fillPosition, numSamples - done);
        const bool currentIsReal = isReal (currentKernel);
        const bool previousIsReal = crossfading && isReal (previousKernel);
        const bool needDelayed = ! currentIsReal || (crossfading && ! previousIsReal);

        // Both channels as one complex signal, straight into the transform's
        // input: the newer half of this period's buffer and the older half of
        // the next period's, so the boundary has nothing to gather.
        {
            auto* newer = reinterpret_cast<double*> (transformInput[(size_t) activeInput].data() + p + fillPosition);
            auto* older = reinterpret_cast<double*> (transformInput[(size_t) (activeInput ^ 1)].data() + fillPosition);
            const double* l = left + done;
            const double* r = right != nullptr ? right + done : nullptr;
            for (int i = 0; i < c; ++i)
            {
                const double re = l[i], im = r != nullptr ? r[i] : 0.0;
                newer[2 * i] = older[2 * i] = re;
                newer[2 * i + 1] = older[2 * i + 1] = im;
            }
        }

        for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
        {
            double* x = io[ch] + done;

            // The delay line is exactly `latency` long: what is read at a
            // position before it is overwritten is the input of `latency` samples ago.
            double* line = delayLine[ch].data();
            double* delayed = delayedInput[ch].data();
            for (int k = 0, pos = delayPosition; k < c;)
            {
                const int piece = std::min (c - k, latencySamples - pos);
                if (needDelayed)
                    std::memcpy (delayed + k, line + pos, (size_t) piece * sizeof (double));
                std::memcpy (line + pos, x + k, (size_t) piece * sizeof (double));
                k += piece;
                pos += piece;
                if (pos == latencySamples)
                    pos = 0;
            }

            // The running kernels' outputs are read straight from their
            // inverse transforms: channel 0 the real parts, channel 1 the
            // imaginary parts, times the transform's 1/(2P).
            const double scale = 1.0 / (2.0 * p);
            const double* source = currentIsReal ? reinterpret_cast<const double*> (currentSpectrum + p + fillPosition) + ch : nullptr;

            if (crossfading)
            {
                const double* old = previousIsReal ? reinterpret_cast<const double*> (previousSpectrum + p + fillPosition) + ch : nullptr;
                const double step = 1.0 / crossfadeLength;
                for (int i = 0; i < c; ++i)
                {
                    const double t = std::min ((crossfadePosition + i) * step, 1.0);
                    const double oldValue = old != nullptr ? old[2 * i] * scale : delayed[i];
                    const double newValue = source != nullptr ? source[2 * i] * scale : delayed[i];
                    x[i] = (1.0 - t) * oldValue + t * newValue;
                }
            }
            else if (source != nullptr)
            {
                for (int i = 0; i < c; ++i)
                    x[i] = source[2 * i] * scale;
            }
            else
            {
                std::memcpy (x, delayed, (size_t) c * sizeof (double));
            }
        }

        delayPosition = (delayPosition + c) % latencySamples;

        if (crossfading)
        {
            crossfadePosition += c;
            if (crossfadePosition >= crossfadeLength)
            {
                crossfading = false;
                if (previousKernel != nullptr && previousKernel != currentKernel && previousKernel != nextKernel)
                    retire (previousKernel);
                previousKernel = nullptr;
            }
        }

        // Tail products of the running kernels keep pace with the elapsed part
        // of the period; the chunk that ends the period leaves its share to onPartitionComplete().
        const int baseSlot = (fdlIndex + 1) % numPartitions;
        if (fillPosition + c < p)
        {
            for (auto* k : { currentKernel, crossfading ? previousKernel : nullptr })
                if (isReal (k))
                    if (auto* a = accumulatorFor (k))
                        addProducts (*a, *k, pairedShare (a->productsDone, ceilDiv (fillPosition + c, tailLength (*k), p), tailLength (*k)), baseSlot);
        }

        // A waiting kernel finishes its tail within P - 1 samples.
        if (isReal (nextKernel))
        {
            if (auto* a = accumulatorFor (nextKernel))
            {
                const int t = tailLength (*nextKernel);
                addProducts (*a, *nextKernel, std::min (a->productsDone + ceilDiv (t, c, p - 1), t), baseSlot);
            }
        }

        fillPosition += c;
        done += c;

        if (fillPosition == p)
        {
            fillPosition = 0;
            onPartitionComplete();
        }
    }
}

//==============================================================================
void PartitionedConvolver::onPartitionComplete() noexcept
{
    if (! crossfading && nextKernel != nullptr)
    {
        bool ready = nextKernel->identity;
        if (! ready)
            for (auto& a : accumulators)
                if (a.kernel == nextKernel && a.productsDone >= tailLength (*nextKernel))
                    ready = true;

        if (ready)
        {
            previousKernel = currentKernel;
            currentKernel = nextKernel;
            nextKernel = nullptr;
            crossfading = true;
            crossfadePosition = 0;
        }
    }

    fdlIndex = (fdlIndex + 1) % numPartitions;

    // The last two partitions of input, both channels in one complex signal,
    // are in place (see process()). They are copied in one sequential pass,
    // which brings them into the cache for the transform's permutation; the
    // buffer they leave then takes the inverse transform, and the other one
    // already holds the older half of the next period.
    auto* consumed = transformInput[(size_t) activeInput].data();
    activeInput ^= 1;
    std::memcpy (work.data(), consumed, work.size() * sizeof (Radix2Fft::Complex));
    fft.perform (work.data());

    FirKernel* finishing[2] = { isReal (currentKernel) ? currentKernel : nullptr,
                                crossfading && isReal (previousKernel) ? previousKernel : nullptr };
    SpectrumAccumulator* sums[2] = {};

    // The tail products the last chunk left read older slots only.
    for (int n = 0; n < 2; ++n)
    {
        if (finishing[n] != nullptr)
            sums[n] = accumulatorFor (finishing[n]);
        if (sums[n] != nullptr)
            addProducts (*sums[n], *finishing[n], tailLength (*finishing[n]), fdlIndex);
        else
            finishing[n] = nullptr;
    }

    // The first kernel to finish shares the pass that stores the new slot.
    const int first = finishing[0] != nullptr ? 0 : (finishing[1] != nullptr ? 1 : -1);
    storeAndFinish (work.data(), first >= 0 ? sums[first] : nullptr, first >= 0 ? finishing[first] : nullptr, inverseBuffer());
    if (first >= 0)
    {
        auto* spectrum = inverseBuffer();
        fft.perform (spectrum, true);
        (first == 0 ? currentSpectrum : previousSpectrum) = spectrum;
    }

    // The previous kernel during a crossfade goes through `work`, free now
    // that the new slot is stored, and until the next boundary.
    if (first == 0 && finishing[1] != nullptr)
    {
        storeAndFinish (nullptr, sums[1], finishing[1], work.data());
        fft.perform (work.data(), true);
        previousSpectrum = work.data();
    }

    // Products gathered for the slots before this boundary no longer apply.
    if (isReal (nextKernel))
    {
        if (auto* a = accumulatorFor (nextKernel))
        {
            a->productsDone = 0;
            for (auto& s : a->sums)
                std::fill (s.begin(), s.end(), 0.0);
        }
    }
}

namespace
{
    /** Head product g of a kernel with E of them: which input channel it
        reads and which output channel it adds to (E = 4: the 2x2 matrix). */
    template <int E> constexpr int headInput (int g)   { return E == 4 ? g % 2 : g; }
    template <int E> constexpr int headOutput (int g)  { return E == 4 ? g / 2 : g; }
}

template <int E>
void PartitionedConvolver::storeAndFinishWith (const Radix2Fft::Complex* transformed, SpectrumAccumulator* a, const FirKernel* k,
                                               Radix2Fft::Complex* packed) noexcept
{
    const auto p = (size_t) partitionSize;
    const auto slotSize = 2 * p + 2;
    const bool stereo = numChannels == 2;
    double* x[2] = { inputSpectra[0].data() + (size_t) fdlIndex * slotSize,
                     inputSpectra[1].data() + (size_t) fdlIndex * slotSize };

    const double* h[E] = {};
    double* s[2] = {};
    if (a != nullptr)
    {
        for (int g = 0; g < E; ++g)
            h[g] = k->spectra.data() + (size_t) ((E == 4 ? g : 0) * k->numPartitions) * (size_t) (2 * k->partitionSize + 2);
        s[0] = a->sums[0].data();
        s[1] = a->sums[1].data();
        complexMultiplyAdds += E * (int64_t) (p + 1);
    }

    for (size_t i = 0; i <= p; ++i)
    {
        if (transformed != nullptr)
        {
            // The spectrum of a real signal is conjugate-symmetric, so the two
            // channels separate from X[i] and X[2P - i].
            const auto u = transformed[i];
            if (stereo)
            {
                const auto v = transformed[i == 0 ? 0 : 2 * p - i];
                x[0][i] = 0.5 * (u.real() + v.real());
                x[0][p + 1 + i] = 0.5 * (u.imag() - v.imag());
                x[1][i] = 0.5 * (u.imag() + v.imag());
                x[1][p + 1 + i] = -0.5 * (u.real() - v.real());
            }
            else
            {
                x[0][i] = u.real();
                x[0][p + 1 + i] = u.imag();
            }
        }

        if (a == nullptr)
            continue;

        // The head products (partition 0 with the new slot) complete the sums.
        double re[2] = { s[0][i], s[1][i] }, im[2] = { s[0][p + 1 + i], s[1][p + 1 + i] };
        for (int g = 0; g < E; ++g)
        {
            const double hr = h[g][i], hi = h[g][p + 1 + i];
            const double* xg = x[headInput<E> (g)];
            const double xr = xg[i], xi = xg[p + 1 + i];
            re[headOutput<E> (g)] += hr * xr - hi * xi;
            im[headOutput<E> (g)] += hr * xi + hi * xr;
        }
        s[0][i] = s[0][p + 1 + i] = s[1][i] = s[1][p + 1 + i] = 0.0;

        // Output channel 0 comes back as the real part and channel 1 as the
        // imaginary part of one inverse transform.
        const double a0r = re[0], a0i = im[0];
        const double a1r = stereo ? re[1] : 0.0, a1i = stereo ? im[1] : 0.0;
        packed[i] = { a0r - a1i, a0i + a1r };
        if (i > 0 && i < p)
            packed[2 * p - i] = { a0r + a1i, a1r - a0i };
    }

    if (a != nullptr)
        a->productsDone = 0;
}

void PartitionedConvolver::storeAndFinish (const Radix2Fft::Complex* transformed, SpectrumAccumulator* a, const FirKernel* k,
                                           Radix2Fft::Complex* packed) noexcept
{
    switch (k != nullptr ? kernelCount (*k) : 1)
    {
        case 4:  storeAndFinishWith<4> (transformed, a, k, packed); break;
        case 2:  storeAndFinishWith<2> (transformed, a, k, packed); break;
        default: storeAndFinishWith<1> (transformed, a, k, packed); break;
    }
}

//==============================================================================
bool PartitionedConvolver::fits (const FirKernel& k) const noexcept
{
    const int n = k.fullMatrix ? 4 : 1;
    return k.partitionSize == partitionSize
        && k.numPartitions >= 1
        && k.spectra.size() >= (size_t) (n * k.numPartitions) * (size_t) (2 * partitionSize + 2);
}

int PartitionedConvolver::kernelCount (const FirKernel& k) const noexcept
{
    return k.fullMatrix && numChannels == 2 ? 4 : numChannels;
}

int PartitionedConvolver::tailLength (const FirKernel& k) const noexcept
{
    return kernelCount (k) * (std::min (numPartitions, k.numPartitions) - 1);
}

PartitionedConvolver::SpectrumAccumulator* PartitionedConvolver::accumulatorFor (FirKernel* k) noexcept
{
    for (auto& a : accumulators)
        if (a.kernel == k)
            return &a;

    for (auto& a : accumulators)
    {
        if (a.kernel == nullptr || (a.kernel != currentKernel && a.kernel != previousKernel && a.kernel != nextKernel))
        {
            a.kernel = k;
            a.productsDone = 0;
            for (auto& s : a.sums)
                std::fill (s.begin(), s.end(), 0.0);
            return &a;
        }
    }

    assert (false && "three accumulators serve at most three kernels");
    return nullptr;
}

void PartitionedConvolver::dropFromAccumulators (const FirKernel* k) noexcept
{
    for (auto& a : accumulators)
        if (a.kernel == k)
            a.kernel = nullptr;
}

void PartitionedConvolver::retire (FirKernel* k) noexcept
{
    dropFromAccumulators (k);

    // The ring holds 127 and its holding area 128 more; the builder drains it
    // before it builds, so it cannot fill. Never free here: this is the audio thread.
    [[maybe_unused]] const bool queued = retiredKernels.push (k);
    assert (queued);
}

void PartitionedConvolver::addProducts (SpectrumAccumulator& a, const FirKernel& k, int target, int baseSlot) noexcept
{
    const int tailPartitions = std::min (numPartitions, k.numPartitions) - 1;
    if (tailPartitions <= 0 || a.productsDone >= target)
        return;

    const auto slotOf = [&] (int partition) { return (baseSlot - partition + numPartitions) % numPartitions; };

    if (numChannels == 2 && ! k.fullMatrix)
    {
        // One spectrum set for both channels: product w is partition w / 2 + 1
        // of channel w mod 2, so a pair reads its kernel partition once. Each
        // channel's sum still takes its partitions in ascending order.
        while (a.productsDone < target)
        {
            const int w = a.productsDone;
            const int partition = w / 2 + 1;

            if ((w & 1) == 0 && w + 3 < target)
            {
                // Two partitions in one pass: the sums are read and written once for both.
                const auto first = operandsFor (a, k, 0, partition, slotOf (partition));
                const auto second = operandsFor (a, k, 1, partition, slotOf (partition));
                const auto third = operandsFor (a, k, 0, partition + 1, slotOf (partition + 1));
                const auto fourth = operandsFor (a, k, 1, partition + 1, slotOf (partition + 1));
                multiplyAddShared (first.sum, second.sum, first.h, first.x, second.x, third.h, third.x, fourth.x, partitionSize + 1);
                complexMultiplyAdds += 4 * (partitionSize + 1);
                a.productsDone += 4;
                continue;
            }

            if ((w & 1) == 0 && w + 1 < target)
            {
                const auto first = operandsFor (a, k, 0, partition, slotOf (partition));
                const auto second = operandsFor (a, k, 1, partition, slotOf (partition));
                multiplyAddShared (first.sum, second.sum, first.h, first.x, second.x, nullptr, nullptr, nullptr, partitionSize + 1);
                complexMultiplyAdds += 2 * (partitionSize + 1);
                a.productsDone += 2;
                continue;
            }

            multiplyAccumulate (a, k, w & 1, partition, slotOf (partition));
            ++a.productsDone;
        }
        return;
    }

    auto operandsOf = [&] (int product)
    {
        const int partition = product % tailPartitions + 1;
        return operandsFor (a, k, product / tailPartitions, partition, slotOf (partition));
    };

    while (a.productsDone < target)
    {
        const auto first = operandsOf (a.productsDone);

        // Neighbouring products mostly share their output channel: take them in pairs.
        if (a.productsDone + 1 < target)
        {
            const auto second = operandsOf (a.productsDone + 1);
            if (second.sum == first.sum)
            {
                multiplyAdd (first.sum, first.h, first.x, second.h, second.x, partitionSize + 1);
                complexMultiplyAdds += 2 * (partitionSize + 1);
                a.productsDone += 2;
                continue;
            }
        }

        multiplyAdd (first.sum, first.h, first.x, nullptr, nullptr, partitionSize + 1);
        complexMultiplyAdds += partitionSize + 1;
        ++a.productsDone;
    }
}

PartitionedConvolver::ProductOperands PartitionedConvolver::operandsFor (SpectrumAccumulator& a, const FirKernel& k,
                                                                         int group, int partition, int slot) const noexcept
{
    const bool matrix = k.fullMatrix && numChannels == 2;
    const int outputChannel = matrix ? group / 2 : group;
    const int inputChannel = matrix ? group % 2 : group;
    const int spectrumSet = matrix ? group : 0;

    const auto slotSize = (size_t) (2 * partitionSize + 2);
    return { a.sums[(size_t) outputChannel].data(),
             k.spectra.data() + (size_t) (spectrumSet * k.numPartitions + partition) * slotSize,
             inputSpectra[(size_t) inputChannel].data() + (size_t) slot * slotSize };
}

void PartitionedConvolver::multiplyAccumulate (SpectrumAccumulator& a, const FirKernel& k, int group, int partition, int slot) noexcept
{
    const auto op = operandsFor (a, k, group, partition, slot);
    multiplyAdd (op.sum, op.h, op.x, nullptr, nullptr, partitionSize + 1);
    complexMultiplyAdds += partitionSize + 1;
}
