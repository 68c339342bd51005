#include <benchmark/benchmark.h>

#include "editor/SpectrumAnalyser.h"

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

// The editor's timer ticks every 33 ms and feeds both analysers (input and
// output traces) whatever the processor produced meanwhile. These measure one
// such tick at the largest frame (8192 points, an analysis every 2048 samples),
// averaged over many ticks since a tick runs a varying whole number of analyses.
// "tickPercent" is the time per tick in percent of the 33 ms it covers.
//
// Reference in the same process: one forward 8192-point Radix2Fft::perform,
// the analysis' dominant step.

namespace
{
    constexpr double tickSeconds = 0.033;

    std::vector<float> makeNoise (int length, float amplitude)
    {
        std::vector<float> noise ((size_t) length);
        uint32_t state = 12345u;
        for (auto& s : noise)
        {
            state = state * 1664525u + 1013904223u;
            s = amplitude * ((float) (state >> 8) / 8388608.0f - 1.0f);
        }
        return noise;
    }

    void bmAnalyserTick (benchmark::State& state)
    {
        const double rate = (double) state.range (0);
        const int tick = (int) std::lround (tickSeconds * rate);

        SpectrumAnalyser input, output;
        for (auto* analyser : { &input, &output })
        {
            analyser->setResolution (3);
            analyser->prepare (rate);
        }

        // A second of audio, read a tick at a time and wrapped.
        const int length = (int) rate;
        const auto pre = makeNoise (length + tick, 0.5f);
        const auto post = makeNoise (length + tick, 0.25f);
        int offset = 0;
        const auto start = std::chrono::steady_clock::now();

        for (auto _ : state)
        {
            input.pushSamples (pre.data() + offset, tick);
            output.pushSamples (post.data() + offset, tick);
            offset = (offset + tick) % length;
            benchmark::DoNotOptimize (input.getBins().data());
            benchmark::DoNotOptimize (output.getBins().data());
        }

        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.counters["tickPercent"] = 100.0 * elapsed.count() / ((double) state.iterations() * tickSeconds);
    }

    void bmReferenceFft8192 (benchmark::State& state)
    {
        constexpr int n = 8192;
        Radix2Fft fft;
        fft.prepare (n);

        const auto noise = makeNoise (n, 0.5f);
        std::vector<std::complex<double>> data ((size_t) n);

        for (auto _ : state)
        {
            for (int i = 0; i < n; ++i)
                data[(size_t) i] = { (double) noise[(size_t) i], 0.0 };
            fft.perform (data.data());
            benchmark::DoNotOptimize (data.data());
        }
    }
}

BENCHMARK (bmAnalyserTick)->Arg (48000)->Arg (192000)->Unit (benchmark::kMicrosecond);
BENCHMARK (bmReferenceFft8192)->Unit (benchmark::kMicrosecond);
