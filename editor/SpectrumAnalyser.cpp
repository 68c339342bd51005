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
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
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
    std::fill (spectrumPower.begin(), spectrumPower.end(), 0.0);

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

    // The frame is real, so it is transformed as n/2 complex values (even
    // samples real, odd samples imaginary) and split afterwards with these
    // twiddles: half the work of an n-point complex transform.
    const int half = n / 2;
    fftBuffer.assign ((size_t) half, {});
    fft.prepare (half);

    constexpr double twoPi = 6.28318530717958647692;
    splitTwiddles.resize ((size_t) half);
    for (int k = 0; k < half; ++k)
        splitTwiddles[(size_t) k] = std::polar (1.0, -twoPi * k / n);

    spectrumPower.assign ((size_t) half, 0.0);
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

double SpectrumAnalyser::powerToDb (double power) noexcept
{
    return 10.0 * std::log10 (std::max (1.0e-20, power));   // 1e-20 is the -200 dB floor
}

void SpectrumAnalyser::analyse() noexcept
{
    const int n = getFftSize();
    const int half = n / 2;

    // The n most recent samples, oldest first, windowed and packed in pairs.
    int readIndex = (writeIndex - n + ringSize) & ringMask;

    for (int m = 0; m < half; ++m)
    {
        const double even = (double) fifo[(size_t) readIndex] * window[(size_t) (2 * m)];
        readIndex = (readIndex + 1) & ringMask;
        const double odd = (double) fifo[(size_t) readIndex] * window[(size_t) (2 * m + 1)];
        readIndex = (readIndex + 1) & ringMask;
        fftBuffer[(size_t) m] = { even, odd };
    }

    fft.perform (fftBuffer.data());

    // Bin j of the n-point transform from bins j and half - j of the packed one:
    // X[j] = E[j] + W^j O[j], E and O being the transforms of the even and odd samples.
    const double scale = 0.25 * norm * norm;

    for (int j = 1; j < half; ++j)
    {
        const auto z = fftBuffer[(size_t) j];
        const auto mirror = std::conj (fftBuffer[(size_t) (half - j)]);
        const auto evenPart = z + mirror;                                   // 2 E[j]
        const auto oddPart = (z - mirror) * std::complex<double> (0.0, -1.0);   // 2 O[j]
        spectrumPower[(size_t) j] = std::norm (evenPart + splitTwiddles[(size_t) j] * oddPart) * scale;
    }

    const double fall = (double) (n / 4) * analyserFallSpeeds[(size_t) speed] / sampleRate;
    const double binWidth = sampleRate / n;
    const int lastFftBin = half - 1;

    for (auto& bin : bins)
    {
        const double lowBin = bin.lowHz / binWidth;
        const double highBin = bin.highHz / binWidth;
        double measured;

        if (highBin - lowBin >= 1.0)
        {
            // At least one FFT bin wide: the loudest FFT bin between the edges
            // (the loudest in power is the loudest in dB, with one logarithm).
            const int first = std::clamp ((int) std::ceil (lowBin), 1, lastFftBin);
            const int last = std::clamp ((int) std::floor (highBin), first, lastFftBin);
            double loudest = 0.0;

            for (int j = first; j <= last; ++j)
                loudest = std::max (loudest, spectrumPower[(size_t) j]);

            measured = powerToDb (loudest);
        }
        else
        {
            // Narrower than an FFT bin: linear in dB between the two FFT bins around the centre.
            const double p = std::clamp (bin.centreHz / binWidth, 1.0, (double) (lastFftBin - 1));
            const int k = (int) p;
            const double lowDb = powerToDb (spectrumPower[(size_t) k]);
            const double highDb = powerToDb (spectrumPower[(size_t) k + 1]);
            measured = lowDb + (highDb - lowDb) * (p - k);
        }

        bin.levelDb = std::max (bin.levelDb - fall, measured);
    }
}
