#include "SpectrumAnalyser.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr int numDisplayBins = 240;
    constexpr int ringMask = SpectrumAnalyser::ringSize - 1;
    static_assert ((SpectrumAnalyser::ringSize & ringMask) == 0, "the ring wraps by masking");

    /** Modified Bessel function of the first kind, order 0, by its power series.
        Fifty terms reach full double precision for the betas used here (up to 12). */
    double besselI0 (double z) noexcept
    {
        const double halfZ = 0.5 * z;
        double term = 1.0, sum = 1.0;

        for (int k = 1; k < 50; ++k)
        {
            const double ratio = halfZ / k;
            term *= ratio * ratio;
            sum += term;
        }

        return sum;
    }

    double windowCoefficient (int kind, int i, int n) noexcept
    {
        constexpr double twoPi = 6.28318530717958647692;
        const double x = twoPi * i / (n - 1);   // symmetric: w[0] == w[n - 1]

        switch ((AnalyserWindow) kind)
        {
            case AnalyserWindow::blackmanHarris:
                return 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2.0 * x)
                       - 0.01168 * std::cos (3.0 * x);

            case AnalyserWindow::flatTop:
                return 0.21557895 - 0.41663158 * std::cos (x) + 0.277263158 * std::cos (2.0 * x)
                       - 0.083578947 * std::cos (3.0 * x) + 0.006947368 * std::cos (4.0 * x);

            case AnalyserWindow::hann:
                return 0.5 - 0.5 * std::cos (x);

            case AnalyserWindow::kaiser4:
            case AnalyserWindow::kaiser8:
            case AnalyserWindow::kaiser12:
            default:
            {
                const double beta = kind == (int) AnalyserWindow::kaiser4 ? 4.0
                                  : kind == (int) AnalyserWindow::kaiser8 ? 8.0 : 12.0;
                const double t = 2.0 * i / (n - 1) - 1.0;
                return besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - t * t))) / besselI0 (beta);
            }
        }
    }
}

//==============================================================================
void SpectrumAnalyser::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    fifo.assign ((size_t) ringSize, 0.0f);

    // Centres by repeated multiplication from 20 Hz while they stay at or below
    // 20 kHz: 240 bins, the last centred at about 19897 Hz.
    const double step = std::pow (2.0, 1.0 / 24.0);
    const double halfStep = std::pow (2.0, 1.0 / 48.0);
    bins.clear();
    bins.reserve ((size_t) numDisplayBins);

    for (double c = 20.0; c <= 20000.0; c *= step)
        bins.push_back ({ c, c / halfStep, c * halfStep, floorDb });

    reconfigure();
    reset();
}

void SpectrumAnalyser::reset() noexcept
{
    std::fill (fifo.begin(), fifo.end(), 0.0f);
    writeIndex = 0;
    pendingSamples = 0;
    std::fill (spectrumDb.begin(), spectrumDb.end(), floorDb);

    for (auto& bin : bins)
        bin.levelDb = floorDb;
}

void SpectrumAnalyser::reconfigure()
{
    const int n = getFftSize();

    window.resize ((size_t) n);
    double sum = 0.0;

    for (int i = 0; i < n; ++i)
    {
        window[(size_t) i] = windowCoefficient (windowKind, i, n);
        sum += window[(size_t) i];
    }

    norm = 2.0 / sum;

    fftBuffer.assign ((size_t) n, {});
    fft.prepare (n);
    spectrumDb.assign ((size_t) (n / 2), floorDb);
}

//==============================================================================
void SpectrumAnalyser::setWindowKind (int newWindowKind)
{
    newWindowKind = std::clamp (newWindowKind, 0, 5);

    if (newWindowKind != windowKind)
    {
        windowKind = newWindowKind;
        reconfigure();
    }
}

void SpectrumAnalyser::setResolution (int newResolution)
{
    newResolution = std::clamp (newResolution, 0, (int) analyserFftSizes.size() - 1);

    if (newResolution != resolution)
    {
        resolution = newResolution;
        reconfigure();
    }
}

void SpectrumAnalyser::setSpeed (int newSpeed) noexcept
{
    speed = std::clamp (newSpeed, 0, (int) analyserFallSpeeds.size() - 1);
}

//==============================================================================
void SpectrumAnalyser::pushSamples (const float* samples, int count) noexcept
{
    if (count < 1 || fifo.empty())
        return;

    const int hop = getFftSize() / 4;

    for (int i = 0; i < count; ++i)
    {
        fifo[(size_t) writeIndex] = samples[i];
        writeIndex = (writeIndex + 1) & ringMask;

        if (++pendingSamples >= hop)
        {
            pendingSamples = 0;
            analyse();
        }
    }
}

void SpectrumAnalyser::analyse() noexcept
{
    const int n = getFftSize();

    // The n most recent samples, oldest first.
    int readIndex = (writeIndex - n + ringSize) & ringMask;

    for (int i = 0; i < n; ++i)
    {
        fftBuffer[(size_t) i] = { (double) fifo[(size_t) readIndex] * window[(size_t) i], 0.0 };
        readIndex = (readIndex + 1) & ringMask;
    }

    fft.perform (fftBuffer.data());

    const double normSquared = norm * norm;

    for (int j = 1; j < n / 2; ++j)
        spectrumDb[(size_t) j] = 10.0 * std::log10 (std::max (1.0e-20, std::norm (fftBuffer[(size_t) j]) * normSquared));

    const double fall = (double) (n / 4) * analyserFallSpeeds[(size_t) speed] / sampleRate;
    const double binWidth = sampleRate / n;
    const int lastFftBin = n / 2 - 1;

    for (auto& bin : bins)
    {
        const double lowBin = bin.lowHz / binWidth;
        const double highBin = bin.highHz / binWidth;
        double measured = floorDb;

        if (highBin - lowBin >= 1.0)
        {
            // At least one FFT bin wide: the loudest FFT bin between the edges.
            const int first = std::clamp ((int) std::ceil (lowBin), 1, lastFftBin);
            const int last = std::clamp ((int) std::floor (highBin), first, lastFftBin);

            for (int j = first; j <= last; ++j)
                measured = std::max (measured, spectrumDb[(size_t) j]);
        }
        else
        {
            // Narrower than an FFT bin: linear in dB between the two FFT bins around the centre.
            const double p = std::clamp (bin.centreHz / binWidth, 1.0, (double) (lastFftBin - 1));
            const int k = (int) p;
            measured = spectrumDb[(size_t) k] + (spectrumDb[(size_t) k + 1] - spectrumDb[(size_t) k]) * (p - k);
        }

        bin.levelDb = std::max (bin.levelDb - fall, measured);
    }
}
