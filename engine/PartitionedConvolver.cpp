#include "PartitionedConvolver.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
 #define ZOVEZ_CONVOLVER_SSE2 1
 #include <immintrin.h>
#endif

// AVX2 through a function attribute, chosen at run time; not with MinGW,
// whose GCC does not keep the stack 32-byte aligned for AVX spills.
#if ZOVEZ_CONVOLVER_SSE2 && (defined(__GNUC__) || defined(__clang__)) && ! defined(_WIN32)
 #define ZOVEZ_CONVOLVER_AVX2 1
#endif

namespace
{
    /** sum += h0 x0 (+ h1 x1) over `bins` complex bins, each array split into
        its real parts followed by its imaginary parts. Two products share one
        pass when they can: the sum is then read and written once instead of
        twice, and at the long kernels memory is what limits. */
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

   #if ZOVEZ_CONVOLVER_SSE2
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
    __attribute__ ((target ("avx2,fma")))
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

    for (size_t ch = 0; ch < 2; ++ch)
    {
        input[ch].assign (p, 0.0);
        previousInput[ch].assign (p, 0.0);
        currentOutput[ch].assign (p, 0.0);
        previousOutput[ch].assign (p, 0.0);
        delayedInput[ch].assign (p, 0.0);
        inputSpectra[ch].assign (slotSize * (size_t) numPartitions, 0.0);
        delayLine[ch].assign ((size_t) latencySamples, 0.0);
    }

    for (auto& a : accumulators)
        for (auto& s : a.sums)
            s.assign (slotSize, 0.0);

   #if ZOVEZ_CONVOLVER_SSE2
    multiplyAdd = multiplyAddSse2;
   #else
    multiplyAdd = multiplyAddPlain;
   #endif
   #if ZOVEZ_CONVOLVER_AVX2
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
        multiplyAdd = multiplyAddAvx2;
   #endif

    reset();
}

void PartitionedConvolver::reset() noexcept
{
    for (size_t ch = 0; ch < 2; ++ch)
        for (auto* buffer : { &input[ch], &previousInput[ch], &currentOutput[ch], &previousOutput[ch], &delayLine[ch], &inputSpectra[ch] })
            std::fill (buffer->begin(), buffer->end(), 0.0);

    for (auto& a : accumulators)
    {
        a.kernel = nullptr;
        a.productsDone = 0;
        for (auto& s : a.sums)
            std::fill (s.begin(), s.end(), 0.0);
    }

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

        for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
        {
            double* x = io[ch] + done;
            std::memcpy (input[ch].data() + fillPosition, x, (size_t) c * sizeof (double));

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

            const double* source = currentIsReal ? currentOutput[ch].data() + fillPosition : delayed;

            if (crossfading)
            {
                const double* old = previousIsReal ? previousOutput[ch].data() + fillPosition : delayed;
                const double step = 1.0 / crossfadeLength;
                for (int i = 0; i < c; ++i)
                {
                    const double t = std::min ((crossfadePosition + i) * step, 1.0);
                    x[i] = (1.0 - t) * old[i] + t * source[i];
                }
            }
            else
            {
                std::memcpy (x, source, (size_t) c * sizeof (double));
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
        // of the period; the chunk that ends the period leaves its share to finishKernel().
        const int baseSlot = (fdlIndex + 1) % numPartitions;
        if (fillPosition + c < p)
        {
            for (auto* k : { currentKernel, crossfading ? previousKernel : nullptr })
                if (isReal (k))
                    if (auto* a = accumulatorFor (k))
                        addProducts (*a, *k, ceilDiv (fillPosition + c, tailLength (*k), p), baseSlot);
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

    // The last two partitions of input, both channels in one complex transform.
    const auto p = (size_t) partitionSize;
    const bool stereo = numChannels == 2;
    for (size_t i = 0; i < p; ++i)
    {
        work[i] = { previousInput[0][i], stereo ? previousInput[1][i] : 0.0 };
        work[p + i] = { input[0][i], stereo ? input[1][i] : 0.0 };
    }

    fft.perform (work.data());

    const size_t slotSize = 2 * p + 2;
    double* x0 = inputSpectra[0].data() + (size_t) fdlIndex * slotSize;

    if (stereo)
    {
        // The spectrum of a real signal is conjugate-symmetric, so the two
        // channels separate from X[i] and X[2P - i].
        double* x1 = inputSpectra[1].data() + (size_t) fdlIndex * slotSize;
        for (size_t i = 0; i <= p; ++i)
        {
            const auto a = work[i];
            const auto b = work[i == 0 ? 0 : 2 * p - i];
            x0[i] = 0.5 * (a.real() + b.real());
            x0[p + 1 + i] = 0.5 * (a.imag() - b.imag());
            x1[i] = 0.5 * (a.imag() + b.imag());
            x1[p + 1 + i] = -0.5 * (a.real() - b.real());
        }
    }
    else
    {
        for (size_t i = 0; i <= p; ++i)
        {
            x0[i] = work[i].real();
            x0[p + 1 + i] = work[i].imag();
        }
    }

    for (size_t ch = 0; ch < 2; ++ch)
        std::swap (input[ch], previousInput[ch]);

    if (isReal (currentKernel))
        finishKernel (currentKernel, currentOutput);

    if (crossfading && isReal (previousKernel))
        finishKernel (previousKernel, previousOutput);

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

void PartitionedConvolver::finishKernel (FirKernel* k, std::array<std::vector<double>, 2>& out) noexcept
{
    auto* a = accumulatorFor (k);
    if (a == nullptr)
        return;

    addProducts (*a, *k, tailLength (*k), fdlIndex);

    for (int group = 0; group < kernelCount (*k); ++group)
        multiplyAccumulate (*a, *k, group, 0, fdlIndex);

    // Output channel 0 comes back as the real part and channel 1 as the
    // imaginary part of one inverse transform.
    const auto p = (size_t) partitionSize;
    const bool stereo = numChannels == 2;
    const double* s0 = a->sums[0].data();
    const double* s1 = a->sums[1].data();

    for (size_t i = 0; i <= p; ++i)
    {
        const double a0r = s0[i], a0i = s0[p + 1 + i];
        const double a1r = stereo ? s1[i] : 0.0, a1i = stereo ? s1[p + 1 + i] : 0.0;
        work[i] = { a0r - a1i, a0i + a1r };
        if (i > 0 && i < p)
            work[2 * p - i] = { a0r + a1i, a1r - a0i };
    }

    fft.performInverse (work.data());

    for (size_t i = 0; i < p; ++i)
        out[0][i] = work[p + i].real();

    if (stereo)
        for (size_t i = 0; i < p; ++i)
            out[1][i] = work[p + i].imag();

    for (auto& s : a->sums)
        std::fill (s.begin(), s.end(), 0.0);
    a->productsDone = 0;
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
    if (tailPartitions <= 0)
        return;

    auto operandsOf = [&] (int product)
    {
        const int partition = product % tailPartitions + 1;
        return operandsFor (a, k, product / tailPartitions, partition, (baseSlot - partition + numPartitions) % numPartitions);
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
