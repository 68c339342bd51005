#pragma once

#include "FirKernel.h"
#include "KernelRetireRing.h"
#include "Radix2Fft.h"

#include <array>
#include <cstdint>
#include <vector>

/** Runs a linear-phase FIR kernel of up to 262144 taps on a mono or stereo
    signal by uniformly partitioned overlap-save convolution: partitions of P
    samples, FFTs of 2P points, a frequency-domain delay line of K input
    spectra. The latency is fixed at P + L/2 whatever kernel runs, so the dry
    path and the host compensation never change.

    Stereo shares one complex FFT both ways (left as real part, right as
    imaginary part). The products of the later partitions are spread over the
    samples of each partition period, so the work per chunk stays even; a
    partition boundary costs one forward FFT, the first-partition products and
    one inverse FFT per running kernel.

    A new kernel is prepared behind the running one, takes over at a partition
    boundary once its products are complete, and is crossfaded in linearly
    over 20 ms. The kernel slots hold pointers without owning them; every
    kernel the convolver lets go is pushed into retired(), for the FIR builder
    thread to pop and free (the ring deletes whatever it still holds when it
    is destroyed).

    Everything is for the audio thread, except prepare() (inside prepareToPlay,
    audio stopped) and the consumer side of retired() (FIR builder thread).
*/
class PartitionedConvolver
{
public:
    PartitionedConvolver() = default;

    /** Pushes the kernels in its slots into retired(), whose destructor then
        deletes them with everything else still queued there. */
    ~PartitionedConvolver() { releaseKernels(); }

    PartitionedConvolver (const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator= (const PartitionedConvolver&) = delete;

    /** Sizes every buffer for FIR length L at this sample rate (allocates):
        P = max (L/16, 256), K = ceil (L/P), latency P + L/2, crossfade 20 ms.
        Releases the kernels first. Call with audio stopped.
    */
    void prepare (int firLength, double sampleRate);

    /** Clears the signal history (inputs, outputs, delay line, spectra and
        accumulators) and restarts the partition period. Kernels, a running
        crossfade and the delay-line position stay. Audio thread.
    */
    void reset() noexcept;

    /** Queues a kernel (real or identity) to take over at a partition
        boundary; a kernel still waiting is displaced and retired. Nothing
        happens when it is the waiting kernel already, or the running one while
        none waits. A kernel whose partitioning does not match prepare() is
        retired without being run. Audio thread.
    */
    void setKernel (FirKernel* kernel) noexcept;

    /** Empties the current, previous and next slots into retired() and stops
        any crossfade. Audio thread (or with audio stopped).
    */
    void releaseKernels() noexcept;

    /** Convolves in place; right is null for mono. Any count of samples.
        Audio thread; never allocates, locks or waits.
    */
    void process (double* left, double* right, int numSamples) noexcept;

    /** P + L/2 samples after prepare(), 0 before. */
    int latency() const noexcept                        { return latencySamples; }
    int getPartitionSize() const noexcept               { return partitionSize; }
    int getNumPartitions() const noexcept               { return numPartitions; }
    int getCrossfadeLength() const noexcept             { return crossfadeLength; }

    /** The kernel slots, for the audio thread's bookkeeping and for tests. */
    const FirKernel* getCurrentKernel() const noexcept  { return currentKernel; }
    const FirKernel* getPreviousKernel() const noexcept { return previousKernel; }
    const FirKernel* getNextKernel() const noexcept     { return nextKernel; }
    bool isCrossfading() const noexcept                 { return crossfading; }

    /** Kernels let go by this convolver: pushed by the audio thread, popped
        and freed by the FIR builder thread. */
    KernelRetireRing& retired() noexcept                { return retiredKernels; }

    /** Running count of complex multiply-adds (one per bin per product): shows
        how the spectral work falls on the chunks. Audio thread. */
    int64_t getComplexMultiplyAdds() const noexcept     { return complexMultiplyAdds; }

private:
    /** Spectral sums for one kernel's next output block, one per output channel. */
    struct SpectrumAccumulator
    {
        FirKernel* kernel = nullptr;
        int32_t productsDone = 0;
        std::array<std::vector<double>, 2> sums;   // 2P + 2 doubles: P + 1 real parts, then P + 1 imaginary parts
    };

    static bool isReal (const FirKernel* k) noexcept    { return k != nullptr && ! k->identity; }
    bool fits (const FirKernel& k) const noexcept;
    int kernelCount (const FirKernel& k) const noexcept;
    int tailLength (const FirKernel& k) const noexcept;

    SpectrumAccumulator* accumulatorFor (FirKernel* k) noexcept;
    void dropFromAccumulators (const FirKernel* k) noexcept;
    void retire (FirKernel* k) noexcept;
    void addProducts (SpectrumAccumulator& a, const FirKernel& k, int target, int baseSlot) noexcept;
    void multiplyAccumulate (SpectrumAccumulator& a, const FirKernel& k, int group, int partition, int slot) noexcept;

    /** Where one product reads and writes: the sum of its output channel,
        the kernel partition's spectrum and the input spectrum. */
    struct ProductOperands
    {
        double* sum;
        const double* h;
        const double* x;
    };

    ProductOperands operandsFor (SpectrumAccumulator& a, const FirKernel& k, int group, int partition, int slot) const noexcept;
    using ChannelBuffers = std::array<std::vector<double>, 2>;

    /** Stores the new input spectrum (from `transformed`, unless null) in slot
        fdlIndex and, when a kernel is given, adds its head products to its
        completed tail, packs both output channels into `packed` for one
        inverse transform and clears the sums: one pass over the bins. */
    void storeAndFinish (const Radix2Fft::Complex* transformed, SpectrumAccumulator* a, const FirKernel* k,
                         Radix2Fft::Complex* packed) noexcept;
    template <int E> void storeAndFinishWith (const Radix2Fft::Complex* transformed, SpectrumAccumulator* a, const FirKernel* k,
                                              Radix2Fft::Complex* packed) noexcept;

    /** The input buffer the last boundary consumed: the next period refills
        its first half only, so its second half can hold an output. */
    Radix2Fft::Complex* inverseBuffer() noexcept         { return transformInput[(size_t) (activeInput ^ 1)].data(); }
    void onPartitionComplete() noexcept;

    int32_t partitionSize = 256;
    int32_t numPartitions = 1;
    int32_t latencySamples = 0;
    int32_t crossfadeLength = 1;
    int32_t crossfadePosition = 0;
    int32_t fillPosition = 0;
    int32_t fdlIndex = 0;
    int32_t delayPosition = 0;
    bool crossfading = false;
    int numChannels = 2;   // of the running process() call

    FirKernel* currentKernel = nullptr;
    FirKernel* previousKernel = nullptr;
    FirKernel* nextKernel = nullptr;

    Radix2Fft fft;
    std::vector<Radix2Fft::Complex> work;   // the forward transform's buffer, then the previous kernel's inverse

    // The forward transform's input, both channels as one complex signal: the
    // running period writes its samples into the newer half of
    // transformInput[activeInput] and the older half of the other buffer.
    std::array<std::vector<Radix2Fft::Complex>, 2> transformInput;
    int activeInput = 0;

    // The inverse transforms of the running kernels for this period: output
    // sample i of channel 0 (1) is the real (imaginary) part of [P + i], still
    // to be scaled by 1/(2P).
    const Radix2Fft::Complex* currentSpectrum = nullptr;
    const Radix2Fft::Complex* previousSpectrum = nullptr;

    ChannelBuffers delayLine, delayedInput, inputSpectra;

    std::array<SpectrumAccumulator, 3> accumulators;
    KernelRetireRing retiredKernels;

    // sum += h0 x0 (+ h1 x1 when h1 is not null) over the bins
    using MultiplyAddFunction = void (*) (double* sum, const double* h0, const double* x0,
                                          const double* h1, const double* x1, int bins) noexcept;
    MultiplyAddFunction multiplyAdd = nullptr;   // chosen for the CPU in prepare()

    // sum0 += h x0, sum1 += h x1 over the bins: one kernel partition, both channels;
    // then sum0 += g y0, sum1 += g y1 in the same pass when g is not null (the next partition)
    using SharedMultiplyAddFunction = void (*) (double* sum0, double* sum1, const double* h,
                                                const double* x0, const double* x1, const double* g,
                                                const double* y0, const double* y1, int bins) noexcept;
    SharedMultiplyAddFunction multiplyAddShared = nullptr;   // chosen with multiplyAdd
    int64_t complexMultiplyAdds = 0;
};
