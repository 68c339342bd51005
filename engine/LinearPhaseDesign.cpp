#include "LinearPhaseDesign.h"

#include "EqMode.h"
#include "Radix2Fft.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
    using Complex = Radix2Fft::Complex;

    constexpr double pi = 3.14159265358979323846;

    // -120 dB, the deepest one band goes (the bottom of a notch, the stop band
    // of a steep cut); below it the window's leakage would decide anyway.
    constexpr double gainFloor = 1.0e-6;

    // A bin whose matrix differs from a scalar by more than this needs four filters.
    constexpr double scalarTolerance = 1.0e-12;

    bool isGainType (int32_t type) noexcept
    {
        return type == FilterType::bell || type == FilterType::lowShelf
            || type == FilterType::highShelf || type == FilterType::tilt;
    }

    bool isStructuralType (int32_t type) noexcept
    {
        return type == FilterType::lowCut || type == FilterType::highCut || type == FilterType::notch;
    }

    /* The bands that shape the filter, in band order, each gain type's gain
       multiplied by the SCALE. A Side band has nothing to act on in mono. */
    int collectActiveBands (const BandSnapshot& snapshot, bool monoInput, BandParams* active) noexcept
    {
        int count = 0;

        for (const auto& band : snapshot.bands)
        {
            if (! band.enabled || (monoInput && band.channel == ChannelMode::side))
                continue;

            if (isStructuralType (band.type))
            {
                active[count++] = band;
            }
            else if (isGainType (band.type) && band.gainDb * snapshot.scale != 0.0)
            {
                active[count] = band;
                active[count].gainDb = band.gainDb * snapshot.scale;
                ++count;
            }
        }

        return count;
    }

    int cutOrder (int32_t slopeDbPerOct) noexcept
    {
        return std::clamp (slopeDbPerOct / 6, 1, 8);
    }

    double floored (double gain) noexcept
    {
        return std::max (gainFloor, gain);
    }

    /* The 2x2 channel matrix of every bin (rows: output left, right; columns:
       input left, right), applied band after band as S = B * S. It is kept
       only once some band treats the channels unequally (Mid, Side, Left,
       Right); Stereo bands are scalars that commute with every B, so they are
       gathered in `common` and multiplied in at the end. */
    struct ChannelMatrices
    {
        explicit ChannelMatrices (int binCount)
            : common ((size_t) binCount, 1.0), numBins (binCount)
        {
        }

        void apply (int32_t channel, const double* g)
        {
            if (channel == ChannelMode::stereo || channel < 0 || channel >= ChannelMode::count)
            {
                for (int j = 0; j < numBins; ++j)
                    common[(size_t) j] *= g[j];
                return;
            }

            if (! hasMatrix)
            {
                for (int e = 0; e < 4; ++e)
                    entries[e].assign ((size_t) numBins, (e == 0 || e == 3) ? 1.0 : 0.0);
                hasMatrix = true;
            }

            double* s00 = entries[0].data();
            double* s01 = entries[1].data();
            double* s10 = entries[2].data();
            double* s11 = entries[3].data();

            switch (channel)
            {
                case ChannelMode::left:
                    for (int j = 0; j < numBins; ++j)
                    {
                        s00[j] *= g[j];
                        s01[j] *= g[j];
                    }
                    break;

                case ChannelMode::right:
                    for (int j = 0; j < numBins; ++j)
                    {
                        s10[j] *= g[j];
                        s11[j] *= g[j];
                    }
                    break;

                default:
                {
                    // Mid: [[(g+1)/2, (g-1)/2], [(g-1)/2, (g+1)/2]];
                    // Side: the same with the off-diagonal negated.
                    const double offSign = channel == ChannelMode::mid ? 1.0 : -1.0;

                    for (int j = 0; j < numBins; ++j)
                    {
                        const double p = (g[j] + 1.0) * 0.5;
                        const double q = offSign * (g[j] - 1.0) * 0.5;
                        const double a = s00[j], b = s01[j], c = s10[j], d = s11[j];
                        s00[j] = p * a + q * c;
                        s01[j] = p * b + q * d;
                        s10[j] = q * a + p * c;
                        s11[j] = q * b + p * d;
                    }
                    break;
                }
            }
        }

        /* Folds the scalar bands into the matrix and tells whether any bin
           still needs more than one filter. */
        bool finish()
        {
            if (! hasMatrix)
                return false;

            bool full = false;

            for (int j = 0; j < numBins; ++j)
            {
                const double c = common[(size_t) j];
                for (auto& e : entries)
                    e[(size_t) j] *= c;

                full = full || std::abs (entries[1][(size_t) j]) > scalarTolerance
                            || std::abs (entries[2][(size_t) j]) > scalarTolerance
                            || std::abs (entries[0][(size_t) j] - entries[3][(size_t) j]) > scalarTolerance;
            }

            return full;
        }

        /** Filter s's magnitude per bin (s = 0..3: LL, LR, RL, RR). */
        const double* filter (int s) const noexcept
        {
            return hasMatrix ? entries[s].data() : common.data();
        }

        std::vector<double> common;
        std::vector<double> entries[4];
        bool hasMatrix = false;
        int numBins;
    };

    /* Window over the distance a = 0..L/2 - 1 from the centre: flat over the
       first three quarters, then a raised cosine down to zero. */
    std::vector<double> makeWindow (int halfLength)
    {
        std::vector<double> w ((size_t) halfLength);

        for (int a = 0; a < halfLength; ++a)
        {
            const double x = (double) a / halfLength;
            w[(size_t) a] = x <= 0.75 ? 1.0 : 0.5 * (1.0 + std::cos (4.0 * pi * (x - 0.75)));
        }

        return w;
    }

    /* Zero-phase impulse responses of up to two real, even magnitude curves at
       once (one as the real part, one as the imaginary part of the same
       inverse FFT), windowed and centred at L/2 with h[0] = 0. */
    void makeImpulseResponses (const double* magA, const double* magB, double* hA, double* hB,
                               const std::vector<double>& window, Radix2Fft& fft,
                               std::vector<Complex>& work)
    {
        const int L = fft.getSize();
        const int half = L / 2;

        for (int j = 0; j <= half; ++j)
            work[(size_t) j] = { magA[j], magB != nullptr ? magB[j] : 0.0 };

        for (int j = 1; j < half; ++j)
            work[(size_t) (L - j)] = work[(size_t) j];

        fft.performInverse (work.data());

        // Samples i and L - i agree to rounding; their mean makes h exactly symmetric.
        hA[0] = 0.0;
        hA[half] = window[0] * work[0].real();

        if (hB != nullptr)
        {
            hB[0] = 0.0;
            hB[half] = window[0] * work[0].imag();
        }

        for (int i = 1; i < half; ++i)
        {
            const Complex mean = 0.5 * (work[(size_t) i] + work[(size_t) (L - i)]);
            hA[half + i] = hA[half - i] = window[(size_t) i] * mean.real();

            if (hB != nullptr)
                hB[half + i] = hB[half - i] = window[(size_t) i] * mean.imag();
        }
    }

    /* Bins 0..P of the 2P-point FFTs of the partitions of one FIR, two
       partitions per complex FFT, stored as the convolver reads them. */
    void makePartitionSpectra (const double* h, int length, int P, int K, double* spectra,
                               Radix2Fft& fft, std::vector<Complex>& work)
    {
        const int twoP = 2 * P;
        const size_t stride = (size_t) (2 * P + 2);

        auto sample = [h, length] (int n) { return n < length ? h[n] : 0.0; };

        for (int p = 0; p < K; p += 2)
        {
            const bool pair = p + 1 < K;

            for (int i = 0; i < P; ++i)
                work[(size_t) i] = { sample (p * P + i), pair ? sample ((p + 1) * P + i) : 0.0 };

            std::fill (work.begin() + P, work.begin() + twoP, Complex {});
            fft.perform (work.data());

            double* first = spectra + (size_t) p * stride;
            double* second = first + stride;

            for (int k = 0; k <= P; ++k)
            {
                const Complex z = work[(size_t) k];
                const Complex y = work[(size_t) ((twoP - k) & (twoP - 1))];

                first[k] = 0.5 * (z.real() + y.real());
                first[P + 1 + k] = 0.5 * (z.imag() - y.imag());

                if (pair)
                {
                    second[k] = 0.5 * (z.imag() + y.imag());
                    second[P + 1 + k] = 0.5 * (y.real() - z.real());
                }
            }
        }
    }
}

void getBandLinearGains (const BandParams& band, const double* f, double* gains, int n) noexcept
{
    const double f0 = std::max (1.0, band.frequency);
    const double A = std::pow (10.0, std::abs (band.gainDb) / 40.0);
    const double G = A * A;
    const bool boost = ! (band.gainDb < 0.0);
    const double Q = band.getClampedQ();

    switch (band.type)
    {
        case FilterType::bell:
        {
            // 10^(dB/20) of s*10*log10(num/den) is sqrt(num/den)^s.
            const double boostScale = A / Q, cutScale = 1.0 / (A * Q);

            for (int j = 0; j < n; ++j)
            {
                const double W = f[j] / f0;
                const double d = (1.0 - W * W) * (1.0 - W * W);
                const double b = boostScale * W, c = cutScale * W;
                const double num = d + b * b, den = d + c * c;
                gains[j] = floored (std::sqrt (boost ? num / den : den / num));
            }
            break;
        }

        case FilterType::lowShelf:
        case FilterType::highShelf:
        {
            // Low-shelf prototype LS = G*num/den. Low shelf: sqrt(LS)^s;
            // high shelf: (G/sqrt(LS))^s.
            const double aOverQ2 = A / (Q * Q);
            const bool high = band.type == FilterType::highShelf;
            const double numScale = high ? 1.0 / G : G;   // sqrt(numScale * num / den) when the ratio is num/den

            for (int j = 0; j < n; ++j)
            {
                const double W2 = (f[j] / f0) * (f[j] / f0);
                const double num = (A - W2) * (A - W2) + aOverQ2 * W2;
                const double den = (1.0 - A * W2) * (1.0 - A * W2) + aOverQ2 * W2;
                const bool numOnTop = boost != high;
                gains[j] = floored (std::sqrt (numOnTop ? numScale * num / den : den / (numScale * num)));
            }
            break;
        }

        case FilterType::tilt:
        {
            // -s*10*log10((G + W^2)/(1 + G W^2)).
            for (int j = 0; j < n; ++j)
            {
                const double W2 = (f[j] / f0) * (f[j] / f0);
                const double lows = G + W2, highs = 1.0 + G * W2;
                gains[j] = floored (std::sqrt (boost ? highs / lows : lows / highs));
            }
            break;
        }

        case FilterType::lowCut:
        case FilterType::highCut:
        {
            const int order = cutOrder (band.slopeDbPerOct);
            const bool low = band.type == FilterType::lowCut;

            for (int j = 0; j < n; ++j)
            {
                const double W2 = (f[j] / f0) * (f[j] / f0);
                double w2n = W2;
                for (int k = 1; k < order; ++k)
                    w2n *= W2;

                gains[j] = floored (std::sqrt ((low ? w2n : 1.0) / (w2n + 1.0)));
            }
            break;
        }

        case FilterType::notch:
        {
            for (int j = 0; j < n; ++j)
            {
                const double W = f[j] / f0;
                const double d = (1.0 - W * W) * (1.0 - W * W);
                const double r = W / Q;
                gains[j] = floored (std::sqrt (std::max (1e-30, d / (d + r * r))));
            }
            break;
        }

        default:
            std::fill (gains, gains + n, 1.0);
            break;
    }
}

std::unique_ptr<FirKernel> designLinearPhaseKernel (const BandSnapshot& snapshot, int mode,
                                                    double sampleRate, bool monoInput,
                                                    const std::function<bool()>& shouldAbort)
{
    const auto aborted = [&shouldAbort] { return shouldAbort && shouldAbort(); };

    if ((mode != EqMode::linear && mode != EqMode::linearHQ) || ! (sampleRate > 0.0))
        return nullptr;

    auto kernel = std::make_unique<FirKernel>();
    const int L = firLengthFor (mode, sampleRate);
    const int P = FirKernel::partitionSizeFor (L);
    const int K = FirKernel::numPartitionsFor (L);

    kernel->sampleRate = sampleRate;
    kernel->length = L;
    kernel->partitionSize = P;
    kernel->numPartitions = K;

    BandParams active[BandSnapshot::numBands];
    const int numActive = collectActiveBands (snapshot, monoInput, active);

    if (numActive == 0)
    {
        kernel->identity = true;
        return kernel;
    }

    const int numBins = L / 2 + 1;
    std::vector<double> frequencies ((size_t) numBins), gains ((size_t) numBins);

    for (int j = 0; j < numBins; ++j)
        frequencies[(size_t) j] = std::max (0.1, j * sampleRate / L);

    ChannelMatrices matrices (numBins);

    for (int b = 0; b < numActive; ++b)
    {
        if (aborted())
            return nullptr;

        getBandLinearGains (active[b], frequencies.data(), gains.data(), numBins);
        matrices.apply (monoInput ? (int32_t) ChannelMode::stereo : active[b].channel, gains.data());
    }

    kernel->fullMatrix = matrices.finish();
    const int numFilters = kernel->fullMatrix ? 4 : 1;

    const auto window = makeWindow (L / 2);
    std::vector<double> impulses ((size_t) numFilters * (size_t) L);
    std::vector<Complex> work ((size_t) L);
    Radix2Fft fft;
    fft.prepare (L);

    for (int s = 0; s < numFilters; s += 2)
    {
        if (aborted())
            return nullptr;

        const bool pair = s + 1 < numFilters;
        makeImpulseResponses (matrices.filter (s), pair ? matrices.filter (s + 1) : nullptr,
                              impulses.data() + (size_t) s * (size_t) L,
                              pair ? impulses.data() + (size_t) (s + 1) * (size_t) L : nullptr,
                              window, fft, work);
    }

    fft.prepare (2 * P);
    const size_t spectraPerFilter = (size_t) (2 * P + 2) * (size_t) K;
    kernel->spectra.assign (spectraPerFilter * (size_t) numFilters, 0.0);

    for (int s = 0; s < numFilters; ++s)
    {
        if (aborted())
            return nullptr;

        makePartitionSpectra (impulses.data() + (size_t) s * (size_t) L, L, P, K,
                              kernel->spectra.data() + (size_t) s * spectraPerFilter, fft, work);
    }

    return kernel;
}
