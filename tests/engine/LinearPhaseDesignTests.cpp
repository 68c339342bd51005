/*
 * Tests for the linear-phase FIR design: `designLinearPhaseKernel` and `getBandLinearGains`. Each
 * kernel is checked by rebuilding its FIRs from the packed partition spectra with an inverse FFT.
 * The FIR's response is then summed directly at chosen frequencies and compared with the sum of
 * each band's analytic dB magnitude. The tests cover accuracy, the symmetry and centre of the
 * response, the kernel's length and partition record, and identity kernels for inactive bands.
 * They also cover how scale, mono input and left/right/mid/side bands choose between one filter
 * and a four-filter matrix, and how `LinearPhaseDesignInputs` detects a change.
 */
#include "engine/LinearPhaseDesign.h"

#include "engine/EqMode.h"
#include "engine/Radix2Fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // Index of a filter within `spectra`: filter s owns K consecutive partition blocks starting at
    // block s*K. A single-filter kernel has only index 0; a full matrix has all four, in this
    // order.
    enum Filter { leftFromLeft = 0, leftFromRight, rightFromLeft, rightFromRight };

    // Defaults make an enabled stereo band with Q 1 and a 24 dB/oct slope, so most tests name only
    // type, frequency and gain.
    BandParams band (int32_t type, double frequency, double gainDb = 0.0, double q = 1.0,
                     int32_t slope = 24, int32_t channel = ChannelMode::stereo)
    {
        BandParams b;
        b.enabled = true;
        b.type = type;
        b.frequency = frequency;
        b.gainDb = gainDb;
        b.q = q;
        b.slopeDbPerOct = slope;
        b.channel = channel;
        return b;
    }

    // Copies the bands into slots 0, 1, 2… in order; the later slots keep whatever a default
    // `BandSnapshot` holds.
    BandSnapshot snapshotOf (std::initializer_list<BandParams> bands, double scale = 1.0)
    {
        BandSnapshot s;
        s.scale = scale;
        int i = 0;
        for (const auto& b : bands)
            s.bands[i++] = b;
        return s;
    }

    /* The FIR of filter s, rebuilt from its partition spectra: each partition's
       2P-point spectrum is completed by conjugate symmetry and transformed back;
       the first P samples are the partition's taps, and the largest magnitude
       found in the second half (the zero padding) goes to `padding`. */
    std::vector<double> impulseResponse (const FirKernel& k, int s, double* padding = nullptr)
    {
        const int P = k.partitionSize, K = k.numPartitions;
        // One partition block holds bins 0..P of a 2P-point real spectrum, all P+1 real parts
        // first, then the P+1 imaginary parts. With P = 1024 a block is 2050 doubles.
        const size_t stride = (size_t) (2 * P + 2);
        Radix2Fft fft;
        fft.prepare (2 * P);
        std::vector<std::complex<double>> work ((size_t) (2 * P));
        std::vector<double> h ((size_t) (K * P));

        for (int p = 0; p < K; ++p)
        {
            const double* spectrum = k.spectra.data() + (size_t) (s * K + p) * stride;

            // Unpacks bin i from its real part at i and its imaginary part at P+1+i.
            for (int i = 0; i <= P; ++i)
                work[(size_t) i] = { spectrum[i], spectrum[P + 1 + i] };
            // Bins P+1..2P-1 are the conjugates of bins P-1..1, so the inverse transform comes out
            // real. Bins 0 and P are their own mirrors and need no copy.
            for (int i = 1; i < P; ++i)
                work[(size_t) (2 * P - i)] = std::conj (work[(size_t) i]);

            fft.performInverse (work.data());

            for (int i = 0; i < P; ++i)
            {
                // The first P outputs are partition p's taps, placed at p*P, so the partitions
                // join into one FIR of K*P taps.
                h[(size_t) (p * P + i)] = work[(size_t) i].real();

                // The largest value is taken over every partition, so callers must start `padding`
                // at 0.
                if (padding != nullptr)
                    *padding = std::max (*padding, std::abs (work[(size_t) (P + i)]));
            }
        }

        return h;
    }

    /* |sum h[n] e^(-i w n)| in dB, summed directly at any frequency (on or off the FFT grid). */
    double responseDb (const std::vector<double>& h, double frequency, double sampleRate)
    {
        // Angular frequency in radians per sample, e.g. 1000 Hz at 48 kHz gives about 0.131.
        const double w = 2.0 * pi * frequency / sampleRate;
        std::complex<double> sum, rotor;

        for (size_t n = 0; n < h.size(); ++n)
        {
            // Stepping the rotor by one multiplication per tap is cheaper than calling `polar` for
            // each tap, but rounding builds up. Recomputing it exactly every 1024 taps bounds that
            // error.
            if (n % 1024 == 0)
                rotor = std::polar (1.0, -w * (double) n);   // re-anchored against drift

            sum += h[n] * rotor;
            rotor *= std::polar (1.0, -w);
        }

        // A sum of exactly zero gives minus infinity here.
        return 20.0 * std::log10 (std::abs (sum));
    }

    // Adds the enabled bands' dB values, which is the dB of the product of their linear gains.
    // Channel is ignored, so this is the expected curve only when every band reaches the channel
    // being measured. Types up to `FilterType::tilt` have their gain multiplied by `scale`; later
    // types keep their gain, so cuts are unaffected.
    double analyticDb (const BandSnapshot& s, double frequency)
    {
        double db = 0.0;
        for (const auto& b : s.bands)
        {
            if (! b.enabled)
                continue;
            auto scaled = b;
            if (b.type <= FilterType::tilt)
                scaled.gainDb *= s.scale;
            db += scaled.getMagnitudeDb (frequency);
        }
        return db;
    }

    // Geometric spacing with both ends included: i = 0 gives `from` and i = count-1 gives `to`.
    // For 40 Hz to 19200 Hz with 61 points, each step is 480^(1/60), about 1.108.
    std::vector<double> logFrequencies (double from, double to, int count)
    {
        std::vector<double> f;
        for (int i = 0; i < count; ++i)
            f.push_back (from * std::pow (to / from, i / (count - 1.0)));
        return f;
    }

    double peakOf (const std::vector<double>& h)
    {
        double peak = 0.0;
        for (auto x : h)
            peak = std::max (peak, std::abs (x));
        return peak;
    }

    // The largest deviation from the analytic curve over 40 Hz .. 0.4 fs, in dB.
    double worstDeviationDb (const BandSnapshot& s, int mode, double sampleRate, double fromHz = 40.0)
    {
        // Only the left-from-left filter of a stereo-input kernel is measured, which is the whole
        // response when all bands are stereo.
        const auto kernel = designLinearPhaseKernel (s, mode, sampleRate, false);
        const auto h = impulseResponse (*kernel, leftFromLeft);
        double worst = 0.0;

        // 61 points from `fromHz` up to 0.4 fs, e.g. 40 Hz to 19200 Hz at 48 kHz.
        for (double f : logFrequencies (fromHz, 0.4 * sampleRate, 61))
            worst = std::max (worst, std::abs (responseDb (h, f, sampleRate) - analyticDb (s, f)));

        return worst;
    }
}

//==============================================================================
TEST (LinearPhaseDesign, BandLinearGainsEqualTheDecibelResponseToRounding)
{
    // The grid runs far past any Nyquist frequency, since `getBandLinearGains` takes no sample
    // rate and is compared with `getMagnitudeDb` over the whole range.
    const auto frequencies = logFrequencies (0.1, 200000.0, 400);
    std::vector<double> gains (frequencies.size());

    // The loop runs one past `FilterType::count`, so a type value beyond the named ones is
    // compared too.
    for (int32_t type = 0; type < FilterType::count + 1; ++type)
        for (double gainDb : { -30.0, -6.0, -0.01, 0.0, 0.01, 6.0, 30.0 })
            for (double q : { 0.05, 0.7, 3.0, 50.0 })
                for (int32_t slope : cutSlopes)
                    for (double f0 : { 10.0, 1000.0, 22000.0 })
                    {
                        const auto b = band (type, f0, gainDb, q, slope);
                        getBandLinearGains (b, frequencies.data(), gains.data(), (int) frequencies.size());

                        for (size_t j = 0; j < frequencies.size(); ++j)
                        {
                            // The dB value is floored at -120 before conversion (a linear floor of
                            // 1e-6). The tolerance is relative, 1e-12 of the expected gain.
                            const double expected = std::pow (10.0, std::max (-120.0, b.getMagnitudeDb (frequencies[j])) / 20.0);
                            ASSERT_NEAR (gains[j], expected, 1e-12 * expected)
                                << "type " << type << " gain " << gainDb << " q " << q << " slope " << slope
                                << " f0 " << f0 << " at " << frequencies[j] << " Hz";
                        }
                    }
}

//==============================================================================
struct DesignAccuracyCase
{
    const char* name;
    BandSnapshot bands;
};

// Lets gtest print the case's name in messages instead of the struct's raw bytes.
void PrintTo (const DesignAccuracyCase& c, std::ostream* os) { *os << c.name; }

class LinearPhaseDesignAccuracy : public testing::TestWithParam<DesignAccuracyCase> {};

TEST_P (LinearPhaseDesignAccuracy, MagnitudeMatchesTheProductOfTheBandsWithinOneHundredthDb)
{
    // Every case must stay under 0.01 dB in both linear modes at both sample rates.
    for (int mode : { (int) EqMode::linear, (int) EqMode::linearHQ })
        for (double sampleRate : { 48000.0, 96000.0 })
            EXPECT_LT (worstDeviationDb (GetParam().bands, mode, sampleRate), 0.01)
                << (mode == EqMode::linear ? "LINEAR" : "LINEAR HQ") << " at " << sampleRate << " Hz";
}

// The name generator turns each case's name into its test name, so the names must be unique and
// valid identifiers. In scaledMix, the scale of -0.6 inverts and shrinks the shelf and bell gains
// (the -8 dB bell becomes +4.8 dB) but leaves the high cut as it is.
INSTANTIATE_TEST_SUITE_P (
    Bands, LinearPhaseDesignAccuracy,
    testing::Values (
        DesignAccuracyCase { "bellBoost", snapshotOf ({ band (FilterType::bell, 1000.0, 6.0, 1.0) }) },
        DesignAccuracyCase { "narrowLowBellCut", snapshotOf ({ band (FilterType::bell, 120.0, -12.0, 4.0) }) },
        DesignAccuracyCase { "wideHighBell", snapshotOf ({ band (FilterType::bell, 9000.0, 9.0, 0.3) }) },
        DesignAccuracyCase { "lowShelf", snapshotOf ({ band (FilterType::lowShelf, 200.0, 8.0, 0.7) }) },
        DesignAccuracyCase { "highShelfCut", snapshotOf ({ band (FilterType::highShelf, 4000.0, -10.0, 1.5) }) },
        DesignAccuracyCase { "tilt", snapshotOf ({ band (FilterType::tilt, 800.0, 6.0) }) },
        DesignAccuracyCase { "highCut12", snapshotOf ({ band (FilterType::highCut, 3000.0, 0.0, 1.0, 12) }) },
        DesignAccuracyCase { "highCut48", snapshotOf ({ band (FilterType::highCut, 8000.0, 0.0, 1.0, 48) }) },
        DesignAccuracyCase { "scaledMix", snapshotOf ({ band (FilterType::lowShelf, 90.0, 6.0, 1.0),
                                                  band (FilterType::bell, 2500.0, -8.0, 2.0),
                                                  band (FilterType::highShelf, 10000.0, 4.0, 0.7),
                                                  band (FilterType::highCut, 16000.0, 0.0, 1.0, 24) },
                                                -0.6) }),
    [] (const testing::TestParamInfo<DesignAccuracyCase>& c) { return std::string (c.param.name); });

//==============================================================================
TEST (LinearPhaseDesign, ImpulseResponseIsSymmetricAboutTheCentreWithItsPeakThereAndZeroAtTapZero)
{
    const auto s = snapshotOf ({ band (FilterType::bell, 300.0, -9.0, 3.0),
                                 band (FilterType::highShelf, 6000.0, 5.0, 1.0),
                                 band (FilterType::lowCut, 30.0, 0.0, 1.0, 18) });

    for (int mode : { (int) EqMode::linear, (int) EqMode::linearHQ })
    {
        const auto kernel = designLinearPhaseKernel (s, mode, 48000.0, false);
        ASSERT_FALSE (kernel->identity);

        double padding = 0.0;
        const auto h = impulseResponse (*kernel, leftFromLeft, &padding);
        // The centre is half the length: 16384/2 = 8192 in LINEAR and 65536/2 = 32768 in LINEAR HQ
        // at 48 kHz.
        const int L = kernel->length, centre = L / 2;
        ASSERT_EQ ((int) h.size(), L);
        EXPECT_EQ (centre, mode == EqMode::linear ? 8192 : 32768);

        const double peak = peakOf (h);
        // The tap with the largest magnitude must be exactly the centre tap.
        EXPECT_EQ (std::max_element (h.begin(), h.end(), [] (double a, double b) { return std::abs (a) < std::abs (b); }) - h.begin(), centre);
        // With an even length L centred at L/2, tap 0 has no mirror tap (its mirror would be index
        // L), so symmetry requires it to vanish.
        EXPECT_NEAR (h[0], 0.0, 1e-13 * peak);
        EXPECT_LT (padding, 1e-13 * peak) << "each partition is zero-padded to 2P";

        double asymmetry = 0.0;
        // Tap pairs at equal distances on either side of the centre are compared; tap 0 was
        // checked on its own above.
        for (int i = 1; i < centre; ++i)
            asymmetry = std::max (asymmetry, std::abs (h[(size_t) (centre + i)] - h[(size_t) (centre - i)]));
        EXPECT_LT (asymmetry, 1e-13 * peak);
    }
}

TEST (LinearPhaseDesign, KernelRecordDescribesItsLengthAndPartitions)
{
    struct Case { int mode; double rate; int length; int partition; };
    const auto s = snapshotOf ({ band (FilterType::bell, 1000.0, 3.0) });

    // The length scales with the sample rate and partitions always number 16, so the partition
    // size is length/16. For example, 262144/16 gives 16384 for LINEAR HQ at 192 kHz.
    for (const auto& c : { Case { EqMode::linear, 44100.0, 16384, 1024 },
                           Case { EqMode::linearHQ, 48000.0, 65536, 4096 },
                           Case { EqMode::linear, 96000.0, 32768, 2048 },
                           Case { EqMode::linearHQ, 192000.0, 262144, 16384 } })
    {
        const auto kernel = designLinearPhaseKernel (s, c.mode, c.rate, false);
        EXPECT_EQ (kernel->sampleRate, c.rate);
        EXPECT_EQ (kernel->length, c.length);
        EXPECT_EQ (kernel->partitionSize, c.partition);
        EXPECT_EQ (kernel->numPartitions, 16);
        EXPECT_FALSE (kernel->identity);
        EXPECT_FALSE (kernel->fullMatrix);
        // (2P+2) doubles per partition times 16 partitions makes exactly one filter.
        EXPECT_EQ (kernel->spectra.size(), (size_t) (2 * c.partition + 2) * 16u);
    }

    // No kernel is made for the zero-latency mode or for a sample rate of 0.
    EXPECT_EQ (designLinearPhaseKernel (s, EqMode::zeroLatency, 48000.0, false), nullptr);
    EXPECT_EQ (designLinearPhaseKernel (s, EqMode::linear, 0.0, false), nullptr);
}

TEST (LinearPhaseDesign, LowCutsMatchWhereTheWindowResolvesThem)
{
    // Measured limit: at 48 kHz every low cut from 10 Hz, any slope, is within
    // 0.01 dB from 40 Hz up in LINEAR and from 10 Hz up in LINEAR HQ (a 48 dB/oct
    // cut at 10-20 Hz in LINEAR only from about 38 Hz). Below -100 dB the
    // -120 dB floor of each band takes over, so the stop band is not compared.
    struct Case { int mode; double fromHz; };

    for (const auto& c : { Case { EqMode::linear, 40.0 }, Case { EqMode::linearHQ, 10.0 } })
        for (int32_t slope : cutSlopes)
            for (double corner : { 10.0, 20.0, 60.0, 300.0 })
            {
                const auto s = snapshotOf ({ band (FilterType::lowCut, corner, 0.0, 1.0, slope) });
                const auto kernel = designLinearPhaseKernel (s, c.mode, 48000.0, false);
                const auto h = impulseResponse (*kernel, leftFromLeft);

                for (double f : logFrequencies (c.fromHz, 0.4 * 48000.0, 41))
                {
                    const double expected = analyticDb (s, f);
                    if (expected > -100.0)
                    {
                        ASSERT_NEAR (responseDb (h, f, 48000.0), expected, 0.01)
                            << "mode " << c.mode << ", " << slope << " dB/oct at " << corner << " Hz, measured at " << f << " Hz";
                    }
                }
            }
}

//==============================================================================
TEST (LinearPhaseDesign, NoActiveBandGivesAnIdentityKernel)
{
    // A scale of 0 brings the bell's and the tilt's gains down to 0 dB.
    auto scaledOut = snapshotOf ({ band (FilterType::bell, 1000.0, 6.0), band (FilterType::tilt, 500.0, -3.0) }, 0.0);
    auto switchedOff = snapshotOf ({ band (FilterType::lowCut, 100.0), band (FilterType::bell, 1000.0, 6.0) });
    for (auto& b : switchedOff.bands)
        b.enabled = false;

    // The five snapshots are default bands, explicit 0 dB gains, scale 0, disabled bands, and a
    // lone side band on a mono input. None of them shapes the sound.
    for (const auto& s : { BandSnapshot {},
                           snapshotOf ({ band (FilterType::bell, 1000.0, 0.0), band (FilterType::highShelf, 5000.0, 0.0) }),
                           scaledOut,
                           switchedOff,
                           snapshotOf ({ band (FilterType::bell, 1000.0, 6.0, 1.0, 24, ChannelMode::side) }) })
    {
        // Only the last case sets mono, since a side band on a mono input is what makes that case
        // inactive.
        const bool mono = s.bands[0].channel == ChannelMode::side;
        const auto kernel = designLinearPhaseKernel (s, EqMode::linear, 48000.0, mono);
        EXPECT_TRUE (kernel->identity);
        EXPECT_FALSE (kernel->fullMatrix);
        EXPECT_TRUE (kernel->spectra.empty());
        // An identity kernel still carries the length and partitioning that LINEAR uses at 48 kHz.
        EXPECT_EQ (kernel->length, 16384);
        EXPECT_EQ (kernel->partitionSize, 1024);
        EXPECT_EQ (kernel->numPartitions, 16);
        EXPECT_EQ (kernel->sampleRate, 48000.0);
    }
}

TEST (LinearPhaseDesign, ScaleZeroKeepsCutsAndNotches)
{
    const auto cut = band (FilterType::lowCut, 80.0, 0.0, 1.0, 36);
    // Scale 0 removes the bell, but the low cut, which scale does not touch, must still be
    // designed.
    const auto withScaledOutBell = designLinearPhaseKernel (snapshotOf ({ band (FilterType::bell, 1000.0, 6.0), cut }, 0.0),
                                                            EqMode::linear, 48000.0, false);
    const auto cutAlone = designLinearPhaseKernel (snapshotOf ({ cut }), EqMode::linear, 48000.0, false);

    EXPECT_FALSE (withScaledOutBell->identity);
    // Spectra are compared for exact equality, so the scaled-out bell may not change a single
    // value.
    EXPECT_EQ (withScaledOutBell->spectra, cutAlone->spectra);
}

TEST (LinearPhaseDesign, StereoBandsOrAMonoInputGiveOneFilter)
{
    struct Case { BandSnapshot bands; bool mono; };
    const auto leftBell = band (FilterType::bell, 1000.0, 6.0, 1.0, 24, ChannelMode::left);
    const auto midShelf = band (FilterType::lowShelf, 200.0, -4.0, 0.7, 24, ChannelMode::mid);
    const auto rightCut = band (FilterType::highCut, 9000.0, 0.0, 1.0, 12, ChannelMode::right);

    // Two cases: stereo bands on stereo input, and left, mid and right bands on a mono input; both
    // should give one filter.
    for (const auto& c : { Case { snapshotOf ({ band (FilterType::bell, 1000.0, 6.0), band (FilterType::lowCut, 40.0) }), false },
                           Case { snapshotOf ({ leftBell, midShelf, rightCut }), true } })
    {
        const auto kernel = designLinearPhaseKernel (c.bands, EqMode::linear, 48000.0, c.mono);
        EXPECT_FALSE (kernel->fullMatrix);
        // One filter's worth of spectra, not four.
        EXPECT_EQ (kernel->spectra.size(), (size_t) (2 * kernel->partitionSize + 2) * 16u);

        // In mono every band acts on the one channel.
        const auto h = impulseResponse (*kernel, leftFromLeft);
        for (double f : { 60.0, 200.0, 1000.0, 9000.0, 15000.0 })
            EXPECT_NEAR (responseDb (h, f, 48000.0), analyticDb (c.bands, f), 0.01) << f << " Hz";
    }
}

namespace
{
    // The response in dB of a + sign * b, two FIRs of a kernel.
    double combinedDb (const std::vector<double>& a, const std::vector<double>& b, double sign, double f)
    {
        // Both FIRs come from one kernel, so they have the same length. The sample rate is fixed
        // at 48 kHz to match the tests that use this.
        std::vector<double> sum (a.size());
        for (size_t i = 0; i < a.size(); ++i)
            sum[i] = a[i] + sign * b[i];
        return responseDb (sum, f, 48000.0);
    }

    void expectPureDelay (const std::vector<double>& h, int centre, const char* what)
    {
        // Expects a unit impulse at `centre` and zero at every other tap; ASSERT failures return
        // only from this helper.
        for (size_t i = 0; i < h.size(); ++i)
            ASSERT_NEAR (h[i], (int) i == centre ? 1.0 : 0.0, 1e-9) << what << " at tap " << i;
    }

    void expectSameFir (const std::vector<double>& a, const std::vector<double>& b, const char* what)
    {
        ASSERT_EQ (a.size(), b.size());
        // Tap-by-tap comparison to 1e-12 after checking that the lengths agree.
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_NEAR (a[i], b[i], 1e-12) << what << " at tap " << i;
    }

    void expectSilent (const std::vector<double>& h, const char* what)
    {
        // Every tap below 1e-9 counts as no signal path.
        EXPECT_LT (peakOf (h), 1e-9) << what;
    }
}

TEST (LinearPhaseDesign, SingleLeftBandGivesFourFiltersThatLeaveTheRightChannelAlone)
{
    const auto s = snapshotOf ({ band (FilterType::bell, 1000.0, 6.0, 1.0, 24, ChannelMode::left) });
    // A band on one channel makes the channels differ, so a full matrix is needed.
    const auto kernel = designLinearPhaseKernel (s, EqMode::linear, 48000.0, false);

    ASSERT_TRUE (kernel->fullMatrix);
    // Four filters, each 16 partitions of 2P+2 doubles.
    ASSERT_EQ (kernel->spectra.size(), (size_t) (2 * kernel->partitionSize + 2) * 16u * 4u);

    const auto ll = impulseResponse (*kernel, leftFromLeft);
    for (double f : { 100.0, 1000.0, 5000.0 })
        EXPECT_NEAR (responseDb (ll, f, 48000.0), analyticDb (s, f), 0.01) << f << " Hz";

    expectSilent (impulseResponse (*kernel, leftFromRight), "left from right");
    expectSilent (impulseResponse (*kernel, rightFromLeft), "right from left");
    // The right channel passes unchanged but delayed by half the length, so it stays aligned with
    // the filtered left channel.
    expectPureDelay (impulseResponse (*kernel, rightFromRight), kernel->length / 2, "right from right");
}

TEST (LinearPhaseDesign, MidBandShapesTheSumAndSideBandTheDifference)
{
    // Input L = R (pure mid) leaves through LL + LR; input L = -R (pure side) through LL - LR.
    for (int32_t channel : { (int32_t) ChannelMode::mid, (int32_t) ChannelMode::side })
    {
        const auto b = band (FilterType::bell, 2000.0, -9.0, 2.0, 24, channel);
        const auto kernel = designLinearPhaseKernel (snapshotOf ({ b }), EqMode::linear, 48000.0, false);
        ASSERT_TRUE (kernel->fullMatrix);

        const auto ll = impulseResponse (*kernel, leftFromLeft);
        const auto lr = impulseResponse (*kernel, leftFromRight);
        // Mid and side bands act on both channels alike, so the matrix is symmetric:
        // right-from-right equals left-from-left and right-from-left equals left-from-right.
        expectSameFir (impulseResponse (*kernel, rightFromRight), ll, "right from right");
        expectSameFir (impulseResponse (*kernel, rightFromLeft), lr, "right from left");

        // A mid band should appear in LL+LR and a side band in LL-LR.
        const double shapedSign = channel == ChannelMode::mid ? 1.0 : -1.0;
        for (double f : { 200.0, 2000.0, 8000.0 })
        {
            EXPECT_NEAR (combinedDb (ll, lr, shapedSign, f), b.getMagnitudeDb (f), 0.01) << f << " Hz";
            // The other combination must stay flat to within 1e-6 dB.
            EXPECT_NEAR (combinedDb (ll, lr, -shapedSign, f), 0.0, 1e-6) << f << " Hz";
        }
    }
}

TEST (LinearPhaseDesign, BandsThatAddUpToTheSameGainOnBothChannelsGiveOneFilter)
{
    struct Case { int32_t first, second; };

    // Mid plus side, or left plus right, of the same bell gives each channel the bell exactly
    // once, so no matrix is needed.
    for (const auto& c : { Case { ChannelMode::mid, ChannelMode::side }, Case { ChannelMode::left, ChannelMode::right } })
    {
        const auto first = band (FilterType::bell, 700.0, 5.0, 1.5, 24, c.first);
        auto second = first;
        second.channel = c.second;

        const auto s = snapshotOf ({ first, band (FilterType::highCut, 12000.0, 0.0, 1.0, 18), second });
        const auto kernel = designLinearPhaseKernel (s, EqMode::linear, 48000.0, false);
        EXPECT_FALSE (kernel->fullMatrix) << c.first << " and " << c.second;

        auto asStereo = s;
        // Making both bells stereo counts the bell twice in `analyticDb`. Subtracting one copy
        // below leaves one bell plus the high cut; at 700 Hz that is 5 + 5 - 5 = 5 dB plus the
        // cut's value there.
        asStereo.bands[0].channel = asStereo.bands[2].channel = ChannelMode::stereo;
        const auto h = impulseResponse (*kernel, leftFromLeft);
        for (double f : { 100.0, 700.0, 12000.0 })
            EXPECT_NEAR (responseDb (h, f, 48000.0), analyticDb (asStereo, f) - first.getMagnitudeDb (f), 0.01) << f << " Hz";
    }
}

TEST (LinearPhaseDesign, SideBandOnMonoInputIsIgnored)
{
    const auto stereoBell = band (FilterType::bell, 1000.0, 6.0);
    const auto sideShelf = band (FilterType::highShelf, 3000.0, 8.0, 1.0, 24, ChannelMode::side);

    // With mono input the side shelf must add nothing, so the spectra must match the bell alone
    // exactly.
    const auto withSide = designLinearPhaseKernel (snapshotOf ({ sideShelf, stereoBell }), EqMode::linear, 48000.0, true);
    const auto without = designLinearPhaseKernel (snapshotOf ({ stereoBell }), EqMode::linear, 48000.0, true);

    EXPECT_FALSE (withSide->fullMatrix);
    EXPECT_EQ (withSide->spectra, without->spectra);
}

TEST (LinearPhaseDesign, SwitchedOffBandsCountAsAChangeButShapeNothing)
{
    // These inputs decide whether a kernel is wanted and, through equality, whether a new design
    // is due.
    LinearPhaseDesignInputs before;
    before.mode = EqMode::linear;
    before.sampleRate = 48000.0;
    before.prepareCount = 1;
    before.snapshot = snapshotOf ({ band (FilterType::bell, 1000.0, 6.0) });
    before.snapshot.bands[5].frequency = 200.0;   // switched off

    auto after = before;
    // Changing only a disabled band's frequency still makes the inputs unequal, yet the designed
    // spectra stay identical.
    after.snapshot.bands[5].frequency = 250.0;

    EXPECT_TRUE (before.wantsKernel());
    EXPECT_NE (before, after);
    EXPECT_EQ (designLinearPhaseKernel (before.snapshot, before.mode, before.sampleRate, false)->spectra,
               designLinearPhaseKernel (after.snapshot, after.mode, after.sampleRate, false)->spectra);

    auto reprepared = before;
    // A new `prepareCount` alone is enough to make the inputs differ.
    ++reprepared.prepareCount;
    EXPECT_NE (before, reprepared);

    auto zeroLatency = before;
    zeroLatency.mode = EqMode::zeroLatency;
    // The zero-latency mode wants no kernel, and neither do default-constructed inputs.
    EXPECT_FALSE (zeroLatency.wantsKernel());
    EXPECT_FALSE (LinearPhaseDesignInputs {}.wantsKernel());
}
