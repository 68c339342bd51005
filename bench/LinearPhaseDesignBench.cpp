// Design time of one linear-phase kernel with 24 active bands.
//
// Arguments: mode (1 LINEAR, 2 LINEAR HQ), sample rate in Hz, full matrix (0/1).
// The reference, BM_ReferenceMagnitudesDb, is the plain way of sampling the
// same 24 bands: getMagnitudeDb and pow per bin, as many bins as a LINEAR HQ
// kernel at 48 kHz has. Compare the design times, and BM_BandLinearGains (the
// same sampling as the design does it), against it.

#include "engine/EqMode.h"
#include "engine/LinearPhaseDesign.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
    // All 24 bands are enabled, with type, cut slope, gain sign and Q cycling with the index.
    // Frequencies double every 2.5 bands: band 0 is at 25 Hz and band 23 at 25 * 2^9.2, about 14.7
    // kHz. Gains alternate +3, -4, +5 and so on, up to 7 dB, and all are scaled by 0.8. Only the
    // full-matrix case spreads the bands over the channel modes; otherwise each band keeps its
    // default channel.
    BandSnapshot twentyFourBands (bool fullMatrix)
    {
        BandSnapshot snapshot;
        snapshot.scale = 0.8;

        for (int i = 0; i < BandSnapshot::numBands; ++i)
        {
            auto& band = snapshot.bands[i];
            band.enabled = true;
            band.type = i % FilterType::count;
            band.frequency = 25.0 * std::pow (2.0, i * 0.4);
            band.gainDb = (i % 2 == 0 ? 1.0 : -1.0) * (3.0 + i % 5);
            band.q = 0.5 + 0.3 * (i % 6);
            band.slopeDbPerOct = cutSlopes[i % numCutSlopes];

            if (fullMatrix)
                band.channel = i % ChannelMode::count;
        }

        return snapshot;
    }

    void BM_DesignLinearPhaseKernel (benchmark::State& state)
    {
        const int mode = (int) state.range (0);
        const double sampleRate = (double) state.range (1);
        const bool fullMatrix = state.range (2) != 0;
        const auto snapshot = twentyFourBands (fullMatrix);

        for (auto _ : state)
        {
            auto kernel = designLinearPhaseKernel (snapshot, mode, sampleRate, false);
            benchmark::DoNotOptimize (kernel.get());

            // A null kernel, or one whose full-matrix flag differs from the request, marks the run
            // as failed instead of timing the wrong design.
            if (kernel == nullptr || kernel->fullMatrix != fullMatrix)
                state.SkipWithError ("unexpected kernel");
        }

        state.SetLabel (std::string (mode == EqMode::linearHQ ? "LINEAR HQ" : "LINEAR")
                        + (fullMatrix ? ", full matrix" : ", one filter"));
    }

    void BM_ReferenceMagnitudesDb (benchmark::State& state)
    {
        const auto snapshot = twentyFourBands (false);
        const double sampleRate = 48000.0;
        const int L = firLengthFor (EqMode::linearHQ, sampleRate);
        std::vector<double> product ((size_t) (L / 2 + 1));

        for (auto _ : state)
        {
            std::fill (product.begin(), product.end(), 1.0);

            for (const auto& band : snapshot.bands)
            {
                // Applies the snapshot's scale to a copy, so +3 dB becomes +2.4 dB and the shared
                // snapshot stays unchanged.
                auto scaled = band;
                scaled.gainDb *= snapshot.scale;

                for (int j = 0; j <= L / 2; ++j)
                {
                    // Bin j sits at j * rate / L, from 0 Hz up to Nyquist. Bin 0 is clamped to 0.1
                    // Hz so no band is evaluated at 0 Hz.
                    const double f = std::max (0.1, j * sampleRate / L);
                    // The floor of -120 dB keeps a deep cut at a factor of 1e-6 instead of letting
                    // it reach zero.
                    product[(size_t) j] *= std::pow (10.0, std::max (-120.0, scaled.getMagnitudeDb (f)) / 20.0);
                }
            }

            benchmark::DoNotOptimize (product.data());
        }
    }

    // The same sampling through getBandLinearGains, as the design does it.
    void BM_BandLinearGains (benchmark::State& state)
    {
        const auto snapshot = twentyFourBands (false);
        const double sampleRate = 48000.0;
        const int L = firLengthFor (EqMode::linearHQ, sampleRate);
        const int numBins = L / 2 + 1;
        std::vector<double> frequencies ((size_t) numBins), gains ((size_t) numBins), product ((size_t) numBins);

        // The bin frequencies are filled once, outside the timed loop, so only the gain sampling
        // and the product are measured.
        for (int j = 0; j < numBins; ++j)
            frequencies[(size_t) j] = std::max (0.1, j * sampleRate / L);

        for (auto _ : state)
        {
            std::fill (product.begin(), product.end(), 1.0);

            for (const auto& band : snapshot.bands)
            {
                auto scaled = band;
                scaled.gainDb *= snapshot.scale;
                getBandLinearGains (scaled, frequencies.data(), gains.data(), numBins);

                for (int j = 0; j < numBins; ++j)
                    product[(size_t) j] *= gains[(size_t) j];
            }

            benchmark::DoNotOptimize (product.data());
        }
    }
}

BENCHMARK (BM_ReferenceMagnitudesDb)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_BandLinearGains)->Unit (benchmark::kMillisecond);

// The product of two modes, two rates and the full-matrix flag gives eight runs.
BENCHMARK (BM_DesignLinearPhaseKernel)
    ->ArgNames ({ "mode", "rate", "full" })
    ->ArgsProduct ({ { EqMode::linear, EqMode::linearHQ }, { 48000, 192000 }, { 0, 1 } })
    ->Unit (benchmark::kMillisecond);
