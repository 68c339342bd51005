// Radix2Fft against FFTW (double precision, complex, in place, FFTW_MEASURE)
// at the sizes the convolvers and the analyser use. FFTW is only the yardstick
// here; the plug-in never links it.

#include "BenchRatios.h"
#include "engine/Radix2Fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
    // Seed 1 is fixed, so both contenders transform the same numbers at each size.
    void fillRandom (double* d, int count)
    {
        std::mt19937 rng (1);
        std::uniform_real_distribution<double> dist (-1.0, 1.0);
        for (int i = 0; i < count; ++i)
            d[i] = dist (rng);
    }

    void BM_Radix2Fft (benchmark::State& state)
    {
        const int n = (int) state.range (0);
        Radix2Fft fft;
        fft.prepare (n);
        std::vector<Radix2Fft::Complex> data ((size_t) n);
        // The complex buffer is filled as 2n doubles, interleaved real and imaginary.
        fillRandom (reinterpret_cast<double*> (data.data()), 2 * n);

        // Each pass transforms the previous pass's output in place, not fresh noise.
        for (auto _ : state)
        {
            fft.perform (data.data());
            // DoNotOptimize and ClobberMemory keep the compiler from dropping the in-place writes.
            benchmark::DoNotOptimize (data.data());
            benchmark::ClobberMemory();
        }
        // Counting n points per transform reports points per second, which can be compared across
        // sizes.
        state.SetItemsProcessed (state.iterations() * n);
    }

    void BM_Fftw (benchmark::State& state)
    {
        const int n = (int) state.range (0);
        auto* data = fftw_alloc_complex ((size_t) n);
        // FFTW_MEASURE overwrites the array while it plans, so the data is filled only after the
        // plan is made.
        auto plan = fftw_plan_dft_1d (n, data, data, FFTW_FORWARD, FFTW_MEASURE);
        fillRandom (reinterpret_cast<double*> (data), 2 * n);

        for (auto _ : state)
        {
            fftw_execute (plan);
            benchmark::DoNotOptimize (data);
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed (state.iterations() * n);

        fftw_destroy_plan (plan);
        fftw_free (data);
    }
}

// Six sizes, 2048 to 65536 in powers of two, the same list for both contenders.
BENCHMARK (BM_Radix2Fft)->RangeMultiplier (2)->Range (1 << 11, 1 << 16);
BENCHMARK (BM_Fftw)->RangeMultiplier (2)->Range (1 << 11, 1 << 16);

static BenchRatios::Pair fftAgainstFftw { "BM_Radix2Fft", "BM_Fftw" };
