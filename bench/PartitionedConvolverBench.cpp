// PartitionedConvolver against juce::dsp::Convolution with the same kernel and
// the same latency budget (JUCE's uniform partitioning with blocks of P), in
// stereo at 48 kHz. JUCE's convolution is only the yardstick here (it works in
// single precision; ours in double), built with JUCE_DSP_USE_SHARED_FFTW so
// that its FFT runs on the system's libfftw3f rather than JUCE's fallback.
//
// Each iteration is one host block, timed on its own in thread CPU time (the
// machine is shared), so the counters give the mean cost per stereo frame and
// the worst block against the mean block.

#include "BenchRatios.h"
#include "engine/PartitionedConvolver.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blocksTimed = 4096;   // several partition periods even at 2^18 taps and 64 samples

    /** A decaying noise FIR, the same for both contenders. */
    std::vector<double> makeFir (int length)
    {
        std::mt19937 rng (7);
        std::uniform_real_distribution<double> dist (-1.0, 1.0);
        std::vector<double> h ((size_t) length);
        for (int i = 0; i < length; ++i)
            h[(size_t) i] = dist (rng) * std::exp (-4.0 * i / length) * 0.01;
        return h;
    }

    /** The kernel as the FIR builder lays it out: partitions of P, each zero-padded to 2P and transformed. */
    FirKernel* makeKernel (const std::vector<double>& h)
    {
        const auto length = (int32_t) h.size();
        auto* k = new FirKernel();
        k->sampleRate = sampleRate;
        k->length = length;
        k->partitionSize = FirKernel::partitionSizeFor (length);
        k->numPartitions = FirKernel::numPartitionsFor (length);

        const int p = k->partitionSize;
        const auto slot = (size_t) (2 * p + 2);
        k->spectra.assign (slot * (size_t) k->numPartitions, 0.0);

        Radix2Fft fft;
        fft.prepare (2 * p);
        std::vector<Radix2Fft::Complex> work ((size_t) (2 * p));
        for (int part = 0; part < k->numPartitions; ++part)
        {
            std::fill (work.begin(), work.end(), Radix2Fft::Complex());
            for (int i = 0; i < p && part * p + i < length; ++i)
                work[(size_t) i] = h[(size_t) (part * p + i)];
            fft.perform (work.data());
            for (int i = 0; i <= p; ++i)
            {
                k->spectra[(size_t) part * slot + (size_t) i] = work[(size_t) i].real();
                k->spectra[(size_t) part * slot + (size_t) (p + 1 + i)] = work[(size_t) i].imag();
            }
        }
        return k;
    }

    /** The CPU time of this thread: unlike the wall clock it does not count
        the time the thread waits preempted on a busy machine. */
    double threadSeconds() noexcept
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
    }

    /** What an empty interval between two readings costs, to take off every block. */
    double clockOverhead()
    {
        std::vector<double> empty (1001);
        for (auto& e : empty)
        {
            const double start = threadSeconds();
            e = threadSeconds() - start;
        }
        std::nth_element (empty.begin(), empty.begin() + 500, empty.end());
        return empty[500];
    }

    /** Times every block by itself in thread CPU time. Reports the mean per
        stereo frame, the slowest block against the mean block, and the slowest
        position within the partition period against the mean (the median over
        the periods at each position, so that a stray interrupt does not count). */
    template <typename ProcessBlock>
    void timeBlocks (benchmark::State& state, int blockSize, int partitionSize, ProcessBlock&& processBlock)
    {
        const int positions = std::max (1, partitionSize / blockSize);
        std::vector<std::vector<double>> byPosition ((size_t) positions);
        const double overhead = clockOverhead();
        double totalSeconds = 0, worstSeconds = 0;
        int64_t blocks = 0;

        for (auto _ : state)
        {
            const double start = threadSeconds();
            processBlock();
            const double seconds = std::max (threadSeconds() - start - overhead, 1e-9);
            state.SetIterationTime (seconds);
            totalSeconds += seconds;
            worstSeconds = std::max (worstSeconds, seconds);
            byPosition[(size_t) (blocks % positions)].push_back (seconds);
            ++blocks;
        }

        double worstPosition = 0;
        for (auto& times : byPosition)
        {
            if (times.empty())
                continue;
            std::nth_element (times.begin(), times.begin() + (long) times.size() / 2, times.end());
            worstPosition = std::max (worstPosition, times[times.size() / 2]);
        }

        const double meanSeconds = totalSeconds / (double) std::max<int64_t> (blocks, 1);
        state.counters["ns_per_frame"] = 1e9 * meanSeconds / blockSize;
        state.counters["worst_over_mean"] = worstSeconds / meanSeconds;
        state.counters["worst_position_over_mean"] = worstPosition / meanSeconds;
    }

    void BM_PartitionedConvolver (benchmark::State& state)
    {
        const int taps = (int) state.range (0), blockSize = (int) state.range (1);
        PartitionedConvolver convolver;
        convolver.prepare (taps, sampleRate);
        auto* kernel = makeKernel (makeFir (taps));
        convolver.setKernel (kernel);

        std::vector<double> left ((size_t) blockSize), right ((size_t) blockSize);
        std::mt19937 rng (3);
        std::uniform_real_distribution<double> dist (-0.5, 0.5);
        auto refill = [&]
        {
            for (int i = 0; i < blockSize; ++i)
            {
                left[(size_t) i] = dist (rng);
                right[(size_t) i] = dist (rng);
            }
        };

        // Past the hand-over and the crossfade: the steady state.
        for (int done = 0; done < 2 * convolver.getPartitionSize() + convolver.getCrossfadeLength(); done += blockSize)
        {
            refill();
            convolver.process (left.data(), right.data(), blockSize);
        }

        timeBlocks (state, blockSize, convolver.getPartitionSize(), [&]
        {
            convolver.process (left.data(), right.data(), blockSize);
            benchmark::DoNotOptimize (left.data());
        });

        // The destructor retires the kernel into its ring, which frees it.
    }

    void BM_JuceConvolution (benchmark::State& state)
    {
        const int taps = (int) state.range (0), blockSize = (int) state.range (1);
        const int partition = FirKernel::partitionSizeFor (taps);

        juce::dsp::Convolution convolution { juce::dsp::Convolution::Latency { partition } };
        convolution.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

        const auto h = makeFir (taps);
        juce::AudioBuffer<float> ir (2, taps);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < taps; ++i)
                ir.setSample (ch, i, (float) h[(size_t) i]);
        convolution.loadImpulseResponse (std::move (ir), sampleRate, juce::dsp::Convolution::Stereo::yes,
                                         juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);

        juce::AudioBuffer<float> buffer (2, blockSize);
        std::mt19937 rng (3);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, dist (rng));

        juce::dsp::AudioBlock<float> block (buffer);
        juce::dsp::ProcessContextReplacing<float> context (block);

        // The impulse response is loaded on JUCE's background thread and
        // swapped in by process(); wait for it, then for its crossfade.
        for (int attempt = 0; attempt < 2000 && convolution.getCurrentIRSize() != taps; ++attempt)
        {
            convolution.process (context);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        if (convolution.getCurrentIRSize() != taps)
        {
            state.SkipWithError ("JUCE did not load the impulse response");
            return;
        }

        for (int done = 0; done < 2 * partition + (int) sampleRate / 10; done += blockSize)
            convolution.process (context);

        timeBlocks (state, blockSize, partition, [&]
        {
            convolution.process (context);
            benchmark::DoNotOptimize (buffer.getWritePointer (0));
        });
    }

    void arguments (benchmark::internal::Benchmark* b)
    {
        for (int taps : { 1 << 14, 1 << 16, 1 << 18 })
            for (int block : { 64, 256, 1024 })
                b->Args ({ taps, block });
        b->Iterations (blocksTimed)->UseManualTime()->Unit (benchmark::kMicrosecond);
    }
}

BENCHMARK (BM_PartitionedConvolver)->Apply (arguments);
BENCHMARK (BM_JuceConvolution)->Apply (arguments);

// Mean cost per frame against JUCE's, for every length and block size; then
// each side's slowest position in the partition period against its own mean
// block (the "ours" column is the figure to keep low, JUCE's is for scale).
static BenchRatios::Pair convolverAgainstJuce { "BM_PartitionedConvolver", "BM_JuceConvolution", "ns_per_frame" };
static BenchRatios::Pair worstPositionAgainstJuce { "BM_PartitionedConvolver", "BM_JuceConvolution", "worst_position_over_mean" };
