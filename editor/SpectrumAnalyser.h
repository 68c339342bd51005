#pragma once

#include "engine/Radix2Fft.h"

#include <array>
#include <complex>
#include <vector>

/** Window shapes offered by the analyser, in the order the saved settings number them. */
enum class AnalyserWindow
{
    blackmanHarris = 0,
    flatTop,
    hann,
    kaiser4,    // Kaiser, beta 4
    kaiser8,    // Kaiser, beta 8
    kaiser12    // Kaiser, beta 12
};

/** Frame sizes, indexed by the resolution setting (0..3). */
inline constexpr std::array<int, 4> analyserFftSizes { 1024, 2048, 4096, 8192 };

/** Fall speeds of the displayed levels in dB per second, indexed by the speed setting (0..4). */
inline constexpr std::array<double, 5> analyserFallSpeeds { 6.0, 12.0, 24.0, 48.0, 96.0 };

//==============================================================================
/** Turns a stream of mono samples into the levels of 240 display bins spaced
    1/24 octave apart from 20 Hz to just under 20 kHz, for the graph's input
    and output traces.

    The analyser keeps the last 8192 samples (the largest frame) in a ring, so
    every frame size reads the same ring without copying. Every quarter frame
    it windows the N most recent samples, transforms them and converts the FFT
    bins to dB, scaled so that a sine of amplitude A reads 20 log10 (A) on its
    bin whatever the window. Display bins at least one FFT bin wide show the
    loudest FFT bin between their edges; narrower ones (the low end, where the
    FFT is coarser than 1/24 octave) interpolate linearly in dB at their centre,
    so the trace stays smooth instead of stepping; a low sine therefore peaks
    at its nearest FFT bin, up to half an FFT bin away. A level rises at once to a
    louder measurement and otherwise falls at the chosen speed per second of
    signal, so the fall does not depend on how often the editor ticks.

    Plain C++ for the message thread: the editor prepares and configures it,
    feeds it the samples it pulls from the processor's analyser FIFO, and the
    painter reads getBins(). prepare() and a change of window or resolution
    size the storage; pushSamples() allocates nothing.
*/
class SpectrumAnalyser
{
public:
    /** One display bin: centre and edges in Hz (the edges of neighbours meet)
        and the displayed level in dB. */
    struct DisplayBin
    {
        double centreHz;
        double lowHz;       // centreHz * 2^(-1/48)
        double highHz;      // centreHz * 2^(1/48)
        double levelDb;
    };

    /** Samples kept: the largest frame. */
    static constexpr int ringSize = 8192;

    /** The lowest level anything reads, and the level of silence. */
    static constexpr double floorDb = -200.0;

    /** 48 kHz, Blackman-Harris, 4096 points, 24 dB/s; nothing allocated until prepare(). */
    SpectrumAnalyser() = default;

    //==============================================================================
    /** Sets the sample rate (48000 when it is not above 0), rebuilds the display
        bins, sizes everything for the current window and resolution, and forgets
        all history: the ring is zeroed and every level restarts at the floor.
        Message thread; allocates.
    */
    void prepare (double newSampleRate);

    /** Appends samples to the ring and runs one analysis after every quarter
        frame of them (a partial quarter carries over to the next call).
        Message thread; allocates nothing.
    */
    void pushSamples (const float* samples, int count) noexcept;

    /** Zeroes the ring and the hop counter and drops every level to the floor,
        keeping the rate and settings. Message thread; allocates nothing.
    */
    void reset() noexcept;

    //==============================================================================
    /** Chooses the window (an AnalyserWindow value; clamped to 0..5). A change
        rebuilds the window and restarts the FFT-bin levels; the displayed levels
        carry on under the fall law and the ring is kept. Setting the current
        value does nothing, so the editor may call this on every tick.
        Message thread; allocates only when the value changes.
    */
    void setWindowKind (int newWindowKind);

    /** Chooses the frame size by index into analyserFftSizes (clamped to 0..3),
        with the same rules as setWindowKind(). A hop counter already at or above
        a smaller new hop analyses on the next sample pushed.
        Message thread; allocates only when the value changes.
    */
    void setResolution (int newResolution);

    /** Chooses the fall speed by index into analyserFallSpeeds (clamped to
        0..4), used from the next analysis on. Message thread.
    */
    void setSpeed (int newSpeed) noexcept;

    int getWindowKind() const noexcept      { return windowKind; }
    int getResolution() const noexcept      { return resolution; }
    int getSpeed() const noexcept           { return speed; }
    int getFftSize() const noexcept         { return analyserFftSizes[(size_t) resolution]; }
    double getSampleRate() const noexcept   { return sampleRate; }

    /** The display bins, low to high: 240 once prepared, the same centres for
        every analyser prepared at any rate. Read by the painter on the message thread.
    */
    const std::vector<DisplayBin>& getBins() const noexcept { return bins; }

private:
    //==============================================================================
    void reconfigure();
    void analyse() noexcept;
    static double powerToDb (double power) noexcept;

    double sampleRate = 48000.0;
    int windowKind = (int) AnalyserWindow::blackmanHarris;
    int resolution = 2;
    int speed = 2;

    std::vector<float> fifo;            // ring of the most recent samples, ringSize once prepared
    int writeIndex = 0;                 // next position written in fifo
    int pendingSamples = 0;             // samples pushed since the last analysis

    std::vector<double> window;         // N coefficients, symmetric
    std::vector<double> spectrumPower;  // normalised power of FFT bins 0..N/2-1; bin 0 (DC) stays 0, the floor
    double norm = 1.0;                  // 2 / sum of the window: a bin-centred sine of amplitude A reads A
    std::vector<std::complex<double>> fftBuffer;                // the frame packed as N/2 complex values
    std::vector<std::complex<double>> splitTwiddles;            // e^(-2 pi i k / N), k < N/2
    Radix2Fft fft;                                              // N/2 points

    std::vector<DisplayBin> bins;
};
