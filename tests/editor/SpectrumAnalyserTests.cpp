#include <gtest/gtest.h>

#include "editor/SpectrumAnalyser.h"

#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    /** A phase-continuous sine, pushed in pieces of any length. */
    struct SineSource
    {
        double frequency, amplitude, sampleRate;
        long long position = 0;

        void push (SpectrumAnalyser& analyser, int count)
        {
            std::vector<float> block ((size_t) count);
            for (auto& s : block)
                s = (float) (amplitude * std::sin (2.0 * pi * frequency * (double) position++ / sampleRate + 0.3));
            analyser.pushSamples (block.data(), count);
        }
    };

    void pushSilence (SpectrumAnalyser& analyser, int count)
    {
        const std::vector<float> block ((size_t) count, 0.0f);
        analyser.pushSamples (block.data(), count);
    }

    int binHolding (const SpectrumAnalyser& analyser, double hz)
    {
        const auto& bins = analyser.getBins();
        for (size_t i = 0; i < bins.size(); ++i)
            if (hz >= bins[i].lowHz && hz < bins[i].highHz)
                return (int) i;
        return -1;
    }

    int loudestBin (const SpectrumAnalyser& analyser)
    {
        const auto& bins = analyser.getBins();
        size_t best = 0;
        for (size_t i = 1; i < bins.size(); ++i)
            if (bins[i].levelDb > bins[best].levelDb)
                best = i;
        return (int) best;
    }

    double levelAt (const SpectrumAnalyser& analyser, double hz)
    {
        return analyser.getBins()[(size_t) binHolding (analyser, hz)].levelDb;
    }

    SpectrumAnalyser makeAnalyser (double rate, int resolution = 2, int speed = 2,
                                   AnalyserWindow window = AnalyserWindow::blackmanHarris)
    {
        SpectrumAnalyser a;
        a.setWindowKind ((int) window);
        a.setResolution (resolution);
        a.setSpeed (speed);
        a.prepare (rate);
        return a;
    }
}

//==============================================================================
TEST (SpectrumAnalyser, PrepareBuilds240TwentyFourthOctaveBinsFrom20HzAtTheFloor)
{
    auto a = makeAnalyser (48000.0);
    const auto& bins = a.getBins();

    ASSERT_EQ (bins.size(), 240u);
    EXPECT_DOUBLE_EQ (bins.front().centreHz, 20.0);
    EXPECT_NEAR (bins.front().lowHz, 19.71, 0.005);
    EXPECT_NEAR (bins.front().highHz, 20.29, 0.005);
    EXPECT_NEAR (bins.back().centreHz, 20.0 * std::pow (2.0, 239.0 / 24.0), 1.0e-6);
    EXPECT_NEAR (bins.back().centreHz, 19897.0, 1.0);

    for (size_t i = 0; i < bins.size(); ++i)
    {
        EXPECT_EQ (bins[i].levelDb, SpectrumAnalyser::floorDb);
        if (i > 0)
        {
            EXPECT_NEAR (bins[i].lowHz, bins[i - 1].highHz, 1.0e-9 * bins[i].lowHz) << "edges of bin " << i;
        }
    }
}

TEST (SpectrumAnalyser, SettingsAreClampedToTheirTables)
{
    SpectrumAnalyser a;
    a.prepare (48000.0);

    a.setResolution (7);
    a.setWindowKind (-3);
    a.setSpeed (9);
    EXPECT_EQ (a.getFftSize(), 8192);
    EXPECT_EQ (a.getWindowKind(), (int) AnalyserWindow::blackmanHarris);
    EXPECT_EQ (a.getSpeed(), 4);

    a.setResolution (-1);
    a.setWindowKind (6);
    a.setSpeed (-1);
    EXPECT_EQ (a.getFftSize(), 1024);
    EXPECT_EQ (a.getWindowKind(), (int) AnalyserWindow::kaiser12);
    EXPECT_EQ (a.getSpeed(), 0);
}

//==============================================================================
// A sine on an FFT bin reads its amplitude in dB with every window and frame
// size. 3750 Hz is an exact FFT bin at 48 kHz for every size, and its display
// bin is at least one FFT bin wide for every size.
struct WindowAndSize
{
    AnalyserWindow window;
    int resolution;
};

static std::string windowAndSizeName (const ::testing::TestParamInfo<WindowAndSize>& info)
{
    static const char* const windowNames[] = { "BlackmanHarris", "FlatTop", "Hann", "Kaiser4", "Kaiser8", "Kaiser12" };
    return std::string (windowNames[(int) info.param.window]) + "_N"
           + std::to_string (analyserFftSizes[(size_t) info.param.resolution]);
}

class SineOnFftBin : public ::testing::TestWithParam<WindowAndSize> {};

TEST_P (SineOnFftBin, ReadsItsAmplitudeInDb)
{
    const auto [window, resolution] = GetParam();
    const int n = analyserFftSizes[(size_t) resolution];

    for (const double amplitude : { 1.0, 0.5 })
    {
        auto a = makeAnalyser (48000.0, resolution, 2, window);
        SineSource sine { 3750.0, amplitude, 48000.0 };
        sine.push (a, 2 * n);

        const int bin = binHolding (a, 3750.0);
        ASSERT_GE (bin, 0);
        EXPECT_GE (a.getBins()[(size_t) bin].highHz - a.getBins()[(size_t) bin].lowHz, 48000.0 / n);
        EXPECT_NEAR (a.getBins()[(size_t) bin].levelDb, 20.0 * std::log10 (amplitude), 0.05)
            << "amplitude " << amplitude;
        EXPECT_EQ (loudestBin (a), bin);
    }
}

INSTANTIATE_TEST_SUITE_P (EveryWindowAndSize, SineOnFftBin,
    ::testing::Values (WindowAndSize { AnalyserWindow::blackmanHarris, 0 }, WindowAndSize { AnalyserWindow::blackmanHarris, 3 },
                       WindowAndSize { AnalyserWindow::flatTop, 1 },        WindowAndSize { AnalyserWindow::flatTop, 3 },
                       WindowAndSize { AnalyserWindow::hann, 0 },           WindowAndSize { AnalyserWindow::hann, 2 },
                       WindowAndSize { AnalyserWindow::kaiser4, 0 },        WindowAndSize { AnalyserWindow::kaiser4, 2 },
                       WindowAndSize { AnalyserWindow::kaiser8, 1 },        WindowAndSize { AnalyserWindow::kaiser8, 3 },
                       WindowAndSize { AnalyserWindow::kaiser12, 0 },       WindowAndSize { AnalyserWindow::kaiser12, 2 }),
    windowAndSizeName);

//==============================================================================
// Sines anywhere (not on an FFT bin) peak where they are, to the FFT's
// resolution: the loudest display bin is within half an FFT bin (plus half
// its own width) of the sine, shows the sine's level to within the window's
// scalloping loss, and the spectrum away from the main lobe is far down.
struct Placement
{
    double sampleRate, frequency;
};

static std::string placementName (const ::testing::TestParamInfo<Placement>& info)
{
    return std::to_string ((int) info.param.sampleRate) + "Hz_" + std::to_string ((int) info.param.frequency) + "Hz";
}

class SinePlacement : public ::testing::TestWithParam<Placement> {};

TEST_P (SinePlacement, LoudestDisplayBinSitsAtTheSine)
{
    const auto [rate, frequency] = GetParam();
    auto a = makeAnalyser (rate, 2, 4);   // Blackman-Harris, 4096 points, 96 dB/s
    const double binWidth = rate / 4096.0;

    // 1.5 s: the splatter of the first, partly empty frames falls 144 dB away.
    SineSource sine { frequency, 1.0, rate };
    sine.push (a, (int) (1.5 * rate));

    const auto& bins = a.getBins();
    const auto& peak = bins[(size_t) loudestBin (a)];
    EXPECT_LE (std::abs (peak.centreHz - frequency), 0.5 * binWidth + 0.5 * (peak.highHz - peak.lowHz));
    EXPECT_GT (peak.levelDb, -1.0);                 // worst Blackman-Harris scalloping is 0.83 dB
    EXPECT_GT (levelAt (a, frequency), -1.5);

    for (const auto& bin : bins)
    {
        if (std::abs (bin.centreHz - frequency) > 8.0 * binWidth + (bin.highHz - bin.lowHz))
        {
            EXPECT_LT (bin.levelDb, -80.0) << "display bin at " << bin.centreHz << " Hz";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (At44And96kHz, SinePlacement,
    ::testing::Values (Placement { 44100.0, 50.0 }, Placement { 44100.0, 1000.0 }, Placement { 44100.0, 15000.0 },
                       Placement { 96000.0, 50.0 }, Placement { 96000.0, 1000.0 }, Placement { 96000.0, 15000.0 }),
    placementName);

// When the sine lies on an FFT bin, it is the display bin holding the sine
// that peaks (15 kHz is bin 640 at 96 kHz and 4096 points).
TEST (SpectrumAnalyser, SineOnAnFftBinPeaksInTheDisplayBinHoldingIt)
{
    auto a = makeAnalyser (96000.0);
    SineSource sine { 15000.0, 1.0, 96000.0 };
    sine.push (a, 3 * 4096);

    EXPECT_EQ (loudestBin (a), binHolding (a, 15000.0));
    EXPECT_NEAR (levelAt (a, 15000.0), 0.0, 0.05);
}

// Display bins at least one FFT bin wide miss none of the FFT bins between
// their edges: at 1024 points and 48 kHz (46.9 Hz apart) every FFT bin from
// 1.7 kHz, where display bins get that wide, to 20 kHz shows in full.
TEST (SpectrumAnalyser, EveryFftBinShowsInTheWideDisplayBinHoldingIt)
{
    constexpr int n = 1024;
    constexpr double rate = 48000.0, binWidth = rate / n;

    for (int k = 36; k * binWidth < 20000.0; ++k)
    {
        auto a = makeAnalyser (rate, 0);
        SineSource sine { k * binWidth, 1.0, rate };
        sine.push (a, n);

        const int bin = binHolding (a, k * binWidth);
        ASSERT_GE (bin, 0);
        ASSERT_GE (a.getBins()[(size_t) bin].highHz - a.getBins()[(size_t) bin].lowHz, binWidth);
        ASSERT_NEAR (a.getBins()[(size_t) bin].levelDb, 0.0, 0.05) << "FFT bin " << k;
    }
}

//==============================================================================
TEST (SpectrumAnalyser, SilenceReadsTheFloor)
{
    for (int resolution = 0; resolution < 4; ++resolution)
    {
        auto a = makeAnalyser (48000.0, resolution);
        pushSilence (a, 2 * analyserFftSizes[(size_t) resolution]);

        for (const auto& bin : a.getBins())
            ASSERT_EQ (bin.levelDb, SpectrumAnalyser::floorDb) << "N " << a.getFftSize() << ", " << bin.centreHz << " Hz";
    }
}

// Below about 415 Hz at 48 kHz and 4096 points a display bin is narrower than
// an FFT bin; it reads the FFT levels interpolated linearly in dB at its
// centre. The reference levels come from a direct DFT of the last frame.
TEST (SpectrumAnalyser, NarrowDisplayBinsInterpolateFftLevelsInDb)
{
    constexpr int n = 4096;
    constexpr double rate = 48000.0, binWidth = rate / n;
    auto a = makeAnalyser (rate, 2, 4);

    // 99.6 Hz, halfway between FFT bins 8 and 9; after 1.5 s at 96 dB/s the
    // levels are those of the steady sine, not of the first, partly empty frames.
    constexpr int length = 18 * n;
    SineSource sine { 8.5 * binWidth, 1.0, rate };
    sine.push (a, length);

    std::vector<double> frame ((size_t) n), windowed ((size_t) n);
    double windowSum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double position = (double) (length - n + i);
        frame[(size_t) i] = (double) (float) std::sin (2.0 * pi * sine.frequency * position / rate + 0.3);
        const double x = 2.0 * pi * i / (n - 1);
        const double w = 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2.0 * x) - 0.01168 * std::cos (3.0 * x);
        windowed[(size_t) i] = frame[(size_t) i] * w;
        windowSum += w;
    }

    auto referenceDb = [&] (int k)
    {
        std::complex<double> sum;
        for (int i = 0; i < n; ++i)
            sum += windowed[(size_t) i] * std::polar (1.0, -2.0 * pi * k * i / n);
        return 20.0 * std::log10 (std::max (1.0e-10, std::abs (sum) * 2.0 / windowSum));
    };

    int checked = 0;
    for (const auto& bin : a.getBins())
    {
        if (bin.highHz - bin.lowHz >= binWidth)
            break;

        const double p = std::max (1.0, bin.centreHz / binWidth);
        const int k = (int) p;
        const double lowDb = referenceDb (k), highDb = referenceDb (k + 1);
        const double expected = lowDb + (highDb - lowDb) * (p - k);

        if (expected > -80.0)   // inside the main lobe, where frame-to-frame changes are negligible
        {
            EXPECT_NEAR (bin.levelDb, expected, 0.01) << "display bin at " << bin.centreHz << " Hz";
            ++checked;
        }
    }

    EXPECT_GT (checked, 20);
    EXPECT_NEAR (levelAt (a, 8.5 * binWidth), referenceDb (8), 0.05);  // both neighbours read the same at midpoint
}

//==============================================================================
// After the signal stops, a level falls at the chosen speed per second of
// signal whatever the frame size and rate. Measured over 30 editor ticks of
// 33 ms once the frame holds only silence.
struct FallCase
{
    double sampleRate;
    int resolution, speed;
};

class FallSpeed : public ::testing::TestWithParam<FallCase> {};

TEST_P (FallSpeed, LevelsFallAtTheChosenDbPerSecond)
{
    const auto [rate, resolution, speed] = GetParam();
    const int n = analyserFftSizes[(size_t) resolution];
    const double frequency = 3750.0 * rate / 48000.0;

    auto a = makeAnalyser (rate, resolution, speed);
    SineSource sine { frequency, 1.0, rate };
    sine.push (a, 2 * n);
    pushSilence (a, n);   // the frame is silent from here on

    const int tick = (int) std::lround (0.033 * rate);
    const int ticks = 30;
    const double before = levelAt (a, frequency);
    EXPECT_GT (before, -15.0);

    for (int t = 0; t < ticks; ++t)
        pushSilence (a, tick);

    const double seconds = ticks * tick / rate;
    const double slope = (before - levelAt (a, frequency)) / seconds;
    const double speedDbPerSecond = analyserFallSpeeds[(size_t) speed];
    const double oneAnalysis = (n / 4) / rate / seconds;   // the drop is counted in whole analyses

    EXPECT_NEAR (slope, speedDbPerSecond, speedDbPerSecond * oneAnalysis);
}

INSTANTIATE_TEST_SUITE_P (RatesSizesSpeeds, FallSpeed,
    ::testing::Values (FallCase { 48000.0, 2, 0 }, FallCase { 48000.0, 2, 1 }, FallCase { 48000.0, 2, 2 },
                       FallCase { 48000.0, 2, 3 }, FallCase { 48000.0, 2, 4 },
                       FallCase { 44100.0, 0, 4 }, FallCase { 96000.0, 3, 2 }, FallCase { 192000.0, 3, 1 }));

TEST (SpectrumAnalyser, EachAnalysisLowersASilentLevelBy0Point512DbAt24DbPerSecond)
{
    auto a = makeAnalyser (48000.0);
    SineSource sine { 3750.0, 1.0, 48000.0 };
    sine.push (a, 8192);
    pushSilence (a, 4096);

    // Exactly one quarter frame runs one analysis; 2.5 run two and the half
    // carries over, so one more half runs the third.
    const double start = levelAt (a, 3750.0);
    pushSilence (a, 1024);
    EXPECT_NEAR (levelAt (a, 3750.0), start - 0.512, 1.0e-9);
    pushSilence (a, 2560);
    EXPECT_NEAR (levelAt (a, 3750.0), start - 3 * 0.512, 1.0e-9);
    pushSilence (a, 511);
    EXPECT_NEAR (levelAt (a, 3750.0), start - 3 * 0.512, 1.0e-9);
    pushSilence (a, 1);
    EXPECT_NEAR (levelAt (a, 3750.0), start - 4 * 0.512, 1.0e-9);
}

TEST (SpectrumAnalyser, FallStopsAtTheFloor)
{
    auto a = makeAnalyser (48000.0, 2, 4);
    SineSource sine { 3750.0, 1.0, 48000.0 };
    sine.push (a, 8192);
    pushSilence (a, 3 * 48000);   // 96 dB/s for 3 s: more than 200 dB

    for (const auto& bin : a.getBins())
        ASSERT_EQ (bin.levelDb, SpectrumAnalyser::floorDb) << bin.centreHz << " Hz";
}

TEST (SpectrumAnalyser, RiseIsImmediate)
{
    auto a = makeAnalyser (48000.0);
    SineSource quiet { 3750.0, 0.001, 48000.0 };
    quiet.push (a, 8192);
    EXPECT_NEAR (levelAt (a, 3750.0), -60.0, 0.05);

    // One quarter frame of the loud sine already lifts the level by some 30 dB
    // (the window weighs the newest quarter at about -29 dB), and the first full
    // frame shows all of it: no slew, though falling takes 2.5 s for 60 dB.
    SineSource loud { 3750.0, 1.0, 48000.0 };
    loud.push (a, 1024);
    EXPECT_GT (levelAt (a, 3750.0), -35.0);
    loud.push (a, 3072);
    EXPECT_NEAR (levelAt (a, 3750.0), 0.0, 0.05);
}

//==============================================================================
// A new sample rate forgets everything; a new window or frame size keeps the
// displayed levels and the ring, and only changes what the next analysis does.
class AnalyserAfterLoudSine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        analyser = makeAnalyser (48000.0, 2, 4);   // 96 dB/s: 2.048 dB per analysis at 4096 points
        SineSource sine { 3750.0, 1.0, 48000.0 };
        sine.push (analyser, 8192);
        levelsBefore = levels();
        ASSERT_NEAR (levelAt (analyser, 3750.0), 0.0, 0.05);
    }

    std::vector<double> levels() const
    {
        std::vector<double> result;
        for (const auto& bin : analyser.getBins())
            result.push_back (bin.levelDb);
        return result;
    }

    SpectrumAnalyser analyser;
    std::vector<double> levelsBefore;
};

TEST_F (AnalyserAfterLoudSine, NewSampleRateClearsLevelsAndRing)
{
    analyser.prepare (96000.0);
    for (const auto& bin : analyser.getBins())
        ASSERT_EQ (bin.levelDb, SpectrumAnalyser::floorDb);

    pushSilence (analyser, 1024);   // one analysis of whatever the ring still holds
    for (const auto& bin : analyser.getBins())
        ASSERT_EQ (bin.levelDb, SpectrumAnalyser::floorDb);
}

TEST_F (AnalyserAfterLoudSine, NewWindowKeepsLevelsAndRing)
{
    analyser.setWindowKind ((int) AnalyserWindow::hann);
    EXPECT_EQ (levels(), levelsBefore);

    // The frame still holds three quarters of sine (about -0.8 dB through Hann),
    // louder than one fall step (2.048 dB) below 0 dB, which an emptied ring would show.
    pushSilence (analyser, 1024);
    EXPECT_GT (levelAt (analyser, 3750.0), -1.5);
}

TEST_F (AnalyserAfterLoudSine, NewFrameSizeKeepsLevelsAndRing)
{
    analyser.setResolution (1);   // 2048 points, 512-sample hop, 1.024 dB per analysis
    EXPECT_EQ (levels(), levelsBefore);

    // Three quarters of sine read about -0.3 dB; an emptied ring would show -1.024 dB.
    pushSilence (analyser, 512);
    EXPECT_GT (levelAt (analyser, 3750.0), -0.6);
}

TEST_F (AnalyserAfterLoudSine, SmallerHopFiresOnTheNextSampleWhenTheCounterIsPast)
{
    pushSilence (analyser, 4096);   // a silent frame; the counter is back at 0
    pushSilence (analyser, 1000);   // no analysis yet at 4096 points
    const double level = levelAt (analyser, 3750.0);

    analyser.setResolution (0);     // 256-sample hop, 0.512 dB per analysis at 96 dB/s
    pushSilence (analyser, 1);
    EXPECT_NEAR (levelAt (analyser, 3750.0), level - 0.512, 1.0e-9);
    pushSilence (analyser, 255);
    EXPECT_NEAR (levelAt (analyser, 3750.0), level - 0.512, 1.0e-9);
    pushSilence (analyser, 1);
    EXPECT_NEAR (levelAt (analyser, 3750.0), level - 2 * 0.512, 1.0e-9);
}

TEST_F (AnalyserAfterLoudSine, NewSpeedChangesOnlyTheNextFallStep)
{
    pushSilence (analyser, 4096);
    const double level = levelAt (analyser, 3750.0);

    analyser.setSpeed (0);          // 6 dB/s: 0.128 dB per analysis
    EXPECT_EQ (levelAt (analyser, 3750.0), level);
    pushSilence (analyser, 1024);
    EXPECT_NEAR (levelAt (analyser, 3750.0), level - 0.128, 1.0e-9);
}
