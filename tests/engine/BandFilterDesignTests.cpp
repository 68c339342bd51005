/*
 * Checks the band filter design by evaluating each designed biquad cascade's response from its
 * coefficients and comparing it with the band's own prototype curve (getMagnitudeDb). Helpers
 * build bands, sweep a grid of types, frequencies, Q values, gains and slopes, and pick the
 * frequencies where design and prototype must agree. Further tests cover notch depth, pole
 * stability, boost/cut inversion, section counts per cut slope, prototype shapes, the frequency
 * and Q limits, and the batched bell design against designBandFilter.
 */
#include <gtest/gtest.h>

#include "engine/BandFilterDesign.h"

#include <cmath>
#include <algorithm>
#include <complex>
#include <random>
#include <string>
#include <vector>

namespace
{
    constexpr double pi = 3.14159265358979323846;
    const double sampleRates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };

    /** |H(e^jw)| of the cascade in dB, evaluated from its coefficients. */
    double cascadeMagnitudeDb (const BiquadCascade& cascade, double frequency, double sampleRate)
    {
        // z1 is e^-jw, so the numerator and denominator below are evaluated in Horner form; for
        // example, f = fs/4 gives z1 = -j.
        const auto z1 = std::polar (1.0, -2.0 * pi * frequency / sampleRate);   // z^-1
        std::complex<double> h = 1.0;

        for (int s = 0; s < cascade.numSections; ++s)
        {
            const auto& c = cascade.sections[s];
            // The denominator's leading 1 means every section is stored normalised with a0 = 1;
            // multiplying the section responses gives the cascade response.
            h *= (c.b0 + z1 * (c.b1 + z1 * c.b2)) / (1.0 + z1 * (c.a1 + z1 * c.a2));
        }

        // At an exact zero of the response, abs(h) is 0 and log10 gives -infinity, which still
        // passes the notch test's "below -100 dB" check.
        return 20.0 * std::log10 (std::abs (h));
    }

    // For a2 != 0 this is the stability triangle. For example, a double pole at 0.9 (a1 = -1.8, a2
    // = 0.81) passes because 1.8 < 1.81. With a2 == 0 the section is first order, its single pole
    // sits at -a1, and the check becomes |a1| < 1.
    bool polesInsideUnitCircle (const BiquadSection& s)
    {
        if (s.a2 == 0.0)
            return std::abs (s.a1) < 1.0;

        return std::abs (s.a2) < 1.0 && std::abs (s.a1) < 1.0 + s.a2;
    }

    BandParams makeBand (int type, double frequency, double gainDb, double q, int slope = 24)
    {
        BandParams b;
        b.enabled = true;
        b.type = type;
        b.frequency = frequency;
        b.gainDb = gainDb;
        b.q = q;
        b.slopeDbPerOct = slope;
        return b;
    }

    std::string describe (const BandParams& b, double fs)
    {
        // Used only as the failure message, so a failing case can be rebuilt from the text.
        return "type " + std::to_string (b.type) + " f " + std::to_string (b.frequency) + " g "
             + std::to_string (b.gainDb) + " q " + std::to_string (b.q) + " slope "
             + std::to_string (b.slopeDbPerOct) + " fs " + std::to_string (fs);
    }

    /** Every band the matching tests sweep: all types, all slopes, a spread of
        frequencies, Q values and gains. */
    std::vector<BandParams> sweptBands()
    {
        // Each frequency yields 4 types × 4 Q values × 5 gains = 80 gain bands, two cut bands per
        // entry of cutSlopes and 4 notches.
        const double frequencies[] = { 20.0, 100.0, 1000.0, 5000.0, 15000.0 };
        const double qs[] = { 0.3, 1.0, 4.0, 12.0 };
        const double gains[] = { -18.0, -3.0, 0.5, 3.0, 18.0 };
        std::vector<BandParams> bands;

        for (double f : frequencies)
        {
            for (int type : { FilterType::bell, FilterType::lowShelf, FilterType::highShelf, FilterType::tilt })
                for (double q : qs)
                    for (double g : gains)
                        bands.push_back (makeBand (type, f, g, q));

            // Cut bands carry no gain and a fixed Q of 1; only their slope varies.
            for (int type : { FilterType::lowCut, FilterType::highCut })
                for (int slope : cutSlopes)
                    bands.push_back (makeBand (type, f, 0.0, 1.0, slope));

            for (double q : qs)
                bands.push_back (makeBand (FilterType::notch, f, 0.0, q));
        }

        return bands;
    }

    /** The frequencies where the design matches the prototype: DC, Nyquist and
        the match point, except the low cut (Nyquist only: its DC is a zero) and
        the notch (DC and the notch itself, checked apart). */
    std::vector<double> matchFrequencies (const BandParams& b, double fs)
    {
        const double nyquist = fs / 2.0;

        switch (b.type)
        {
            case FilterType::lowCut:
                return { nyquist };
            case FilterType::notch:
                return { 0.0 };
            case FilterType::lowShelf:
            case FilterType::highShelf:
            {
                // sqrtA = 10^(|g|/80) is the square root of the shelf's amplitude ratio. A shelf
                // is matched at f0·sqrtA while that stays below fs/4, otherwise at f0. For
                // example, at 48 kHz with g = 18: sqrtA ≈ 1.679, so 1000 Hz is matched at about
                // 1679 Hz, while 15000 Hz (about 25180 > 12000) is matched at 15000 Hz.
                const double sqrtA = std::pow (10.0, std::abs (b.gainDb) / 80.0);
                const double m = sqrtA * b.frequency < fs / 4.0 ? sqrtA : 1.0;
                return { 0.0, nyquist, m * b.frequency };
            }
            default:
                // Bell, tilt and high cut are matched at DC, Nyquist and their own frequency.
                return { 0.0, nyquist, b.frequency };
        }
    }
}

TEST (BandFilterDesign, DesignedMagnitudeEqualsPrototypeAtTheMatchedFrequencies)
{
    // Below this level the response is the rounding of the coefficients, not the design.
    constexpr double floorDb = -150.0;
    // Counts the comparisons actually made, so that skipping points below the floor cannot empty
    // the test unnoticed.
    int checked = 0;

    for (double fs : sampleRates)
    {
        for (const auto& band : sweptBands())
        {
            const auto cascade = designBandFilter (band, fs);

            for (double f : matchFrequencies (band, fs))
            {
                const double expected = band.getMagnitudeDb (f);

                if (expected < floorDb)
                    continue;

                // The tolerance is 1e-3 dB, checked at every sample rate and for every swept band.
                EXPECT_NEAR (cascadeMagnitudeDb (cascade, f, fs), expected, 1e-3)
                    << describe (band, fs) << " at " << f << " Hz";
                ++checked;
            }
        }
    }

    // The sweep gives several thousand comparisons; a far lower count means matchFrequencies or
    // the floor dropped most of them.
    EXPECT_GT (checked, 3000);
}

TEST (BandFilterDesign, NotchIsSilentAtItsFrequencyAndUnityAtDc)
{
    for (double fs : sampleRates)
    {
        for (double f : { 30.0, 1000.0, 12000.0 })
        {
            for (double q : { 0.1, 1.0, 40.0 })
            {
                const auto band = makeBand (FilterType::notch, f, 0.0, q);
                const auto cascade = designBandFilter (band, fs);
                // The designed notch must reach below -100 dB at its centre and stay within 1e-6
                // dB of unity at DC, for Q from 0.1 to 40.
                EXPECT_LT (cascadeMagnitudeDb (cascade, f, fs), -100.0) << describe (band, fs);
                EXPECT_NEAR (cascadeMagnitudeDb (cascade, 0.0, fs), 0.0, 1e-6) << describe (band, fs);
                // The prototype reports its centre as exactly -300 dB rather than minus infinity.
                EXPECT_DOUBLE_EQ (band.getMagnitudeDb (f), -300.0);
            }
        }
    }
}

TEST (BandFilterDesign, EveryPoleIsInsideTheUnitCircle)
{
    for (double fs : sampleRates)
    {
        // band is a copy per swept entry and is overwritten below, so the sweep list itself is
        // never changed.
        for (auto band : sweptBands())
        {
            // Also the extremes of the parameter ranges, and above the design limit.
            for (double f : { 10.0, band.frequency, 22000.0, 30000.0 })
            {
                for (double q : { 0.1, band.q, 40.0 })
                {
                    // 30000 Hz lies above Nyquist at 44.1 and 48 kHz, so the design's frequency
                    // limit must also keep the poles stable.
                    band.frequency = f;
                    band.q = q;
                    const auto cascade = designBandFilter (band, fs);

                    for (int s = 0; s < cascade.numSections; ++s)
                        EXPECT_TRUE (polesInsideUnitCircle (cascade.sections[s])) << describe (band, fs) << " section " << s;
                }
            }
        }
    }
}

TEST (BandFilterDesign, CutOfAGainIsTheExactInverseOfTheBoost)
{
    for (double fs : sampleRates)
    {
        for (int type : { FilterType::bell, FilterType::lowShelf, FilterType::highShelf, FilterType::tilt })
        {
            for (double g : { 0.5, 6.0, 30.0 })
            {
                // Equal and opposite gains at the same frequency and Q must give magnitudes that
                // add to 0 dB within 1e-9 at every checked frequency, including DC and Nyquist.
                const auto boost = designBandFilter (makeBand (type, 800.0, g, 2.0), fs);
                const auto cut = designBandFilter (makeBand (type, 800.0, -g, 2.0), fs);

                for (double f : { 0.0, 20.0, 400.0, 800.0, 3000.0, 15000.0, fs / 2.0 })
                    EXPECT_NEAR (cascadeMagnitudeDb (boost, f, fs) + cascadeMagnitudeDb (cut, f, fs), 0.0, 1e-9)
                        << "type " << type << " g " << g << " fs " << fs << " at " << f;

                // The two in series pass an impulse unchanged.
                double s[2][2] = {};
                // Only the first section of each design is run, so this check relies on these four
                // types designing a single section for a nonzero gain.
                const BiquadSection sections[2] = { boost.sections[0], cut.sections[0] };

                for (int n = 0; n < 64; ++n)
                {
                    double x = n == 0 ? 1.0 : 0.0;

                    for (int k = 0; k < 2; ++k)
                    {
                        const auto& c = sections[k];
                        // This is transposed direct form II. s[k][0] is updated before s[k][1] is
                        // overwritten because it needs the old s[k][1]; reversing the two lines
                        // would delay the wrong term.
                        const double y = c.b0 * x + s[k][0];
                        s[k][0] = c.b1 * x - c.a1 * y + s[k][1];
                        s[k][1] = c.b2 * x - c.a2 * y;
                        // Each section's output becomes the next section's input.
                        x = y;
                    }

                    // Exact inverses in series give back the unit impulse, so sample 0 must be 1
                    // and the next 63 samples must be 0 within 1e-12.
                    EXPECT_NEAR (x, n == 0 ? 1.0 : 0.0, 1e-12) << "type " << type << " g " << g << " n " << n;
                }
            }
        }
    }
}

TEST (BandFilterDesign, ZeroGainDesignsNoSectionAndIsFlat)
{
    for (int type : { FilterType::bell, FilterType::lowShelf, FilterType::highShelf, FilterType::tilt })
    {
        const auto band = makeBand (type, 1000.0, 0.0, 1.0);
        // A zero-gain band of these types designs no section at all, and its prototype reads 0 dB
        // everywhere.
        EXPECT_EQ (designBandFilter (band, 48000.0).numSections, 0) << type;

        for (double f : { 10.0, 1000.0, 20000.0 })
            EXPECT_NEAR (band.getMagnitudeDb (f), 0.0, 1e-12) << type;
    }
}

TEST (BandFilterDesign, SectionCountFollowsTheCutSlope)
{
    struct Case { int slope; int sections; bool lastIsFirstOrder; };
    // The order is slope/6, and an odd order ends in a first-order section (a2 = b2 = 0): 18 gives
    // order 3, that is one biquad plus one first-order section. Slope 0 clamps to order 1 and
    // slope 60 to order 8, that is 4 biquads.
    const Case cases[] = { { 6, 1, true }, { 12, 1, false }, { 18, 2, true }, { 24, 2, false },
                           { 36, 3, false }, { 48, 4, false }, { 0, 1, true }, { 60, 4, false } };

    for (int type : { FilterType::lowCut, FilterType::highCut })
    {
        for (const auto& c : cases)
        {
            const auto cascade = designBandFilter (makeBand (type, 1000.0, 0.0, 1.0, c.slope), 48000.0);
            ASSERT_EQ (cascade.numSections, c.sections) << "slope " << c.slope;
            const auto& last = cascade.sections[c.sections - 1];
            EXPECT_EQ (last.a2 == 0.0 && last.b2 == 0.0, c.lastIsFirstOrder) << "slope " << c.slope;

            // Every slot past numSections must hold the pass-through values b0 = 1 and a1 = 0.
            for (int s = c.sections; s < BiquadCascade::maxSections; ++s)
            {
                EXPECT_EQ (cascade.sections[s].b0, 1.0);
                EXPECT_EQ (cascade.sections[s].a1, 0.0);
            }
        }
    }

    // Out-of-table slopes clamp the order to 1..8 in the prototype as well.
    EXPECT_NEAR (makeBand (FilterType::highCut, 1000.0, 0.0, 1.0, 0).getMagnitudeDb (2000.0),
                 -10.0 * std::log10 (1.0 + 4.0), 1e-12);
    // An order-n prototype at twice the cutoff gives -10·log10(1 + 2^(2n)). Slope 0 clamps to n =
    // 1 (1 + 4, about -7 dB), and slope 60 clamps to n = 8 (1 + 2^16, about -48.2 dB).
    EXPECT_NEAR (makeBand (FilterType::highCut, 1000.0, 0.0, 1.0, 60).getMagnitudeDb (2000.0),
                 -10.0 * std::log10 (1.0 + std::pow (2.0, 16.0)), 1e-9);
}

TEST (BandFilterDesign, PrototypeShapes)
{
    // High shelf = |g| minus the low-shelf curve, with the sign of g.
    for (double g : { -12.0, 7.0 })
    {
        const auto low = makeBand (FilterType::lowShelf, 500.0, g, 0.7);
        const auto high = makeBand (FilterType::highShelf, 500.0, g, 0.7);

        for (double f : { 10.0, 300.0, 500.0, 900.0, 20000.0 })
        {
            const double sign = g < 0.0 ? -1.0 : 1.0;
            // For example, with g = -12 the sign is -1, so high = -(12 + low). Where the low shelf
            // reads -12 (DC), the high shelf reads 0.
            EXPECT_NEAR (high.getMagnitudeDb (f), sign * (std::abs (g) - sign * low.getMagnitudeDb (f)), 1e-9);
        }

        EXPECT_NEAR (low.getMagnitudeDb (0.0), g, 1e-9);
        EXPECT_NEAR (high.getMagnitudeDb (0.0), 0.0, 1e-9);
        EXPECT_NEAR (high.getMagnitudeDb (1e9), g, 1e-6);
    }

    // A +6 dB tilt: -3 dB at DC, 0 dB at f0, +3 dB far above.
    const auto tilt = makeBand (FilterType::tilt, 1000.0, 6.0, 1.0);
    // The tilt spans ±g/2 around 0 dB at f0, so +6 dB gives -3 at DC and +3 far above f0.
    EXPECT_NEAR (tilt.getMagnitudeDb (0.0), -3.0, 1e-9);
    EXPECT_NEAR (tilt.getMagnitudeDb (1000.0), 0.0, 1e-9);
    EXPECT_NEAR (tilt.getMagnitudeDb (1e9), 3.0, 1e-6);
}

TEST (BandFilterDesign, FrequencyAndQAreLimited)
{
    auto same = [] (const BiquadCascade& a, const BiquadCascade& b)
    {
        for (int s = 0; s < BiquadCascade::maxSections; ++s)
        {
            const auto& x = a.sections[s];
            const auto& y = b.sections[s];

            // The comparison is exact and covers every slot up to maxSections, unused ones
            // included.
            if (x.b0 != y.b0 || x.b1 != y.b1 || x.b2 != y.b2 || x.a1 != y.a1 || x.a2 != y.a2)
                return false;
        }

        return a.numSections == b.numSections;
    };

    // 30 kHz at 48 kHz is designed at 0.49 fs, while the prototype keeps 30 kHz.
    const auto high = makeBand (FilterType::bell, 30000.0, 6.0, 1.0);
    // 0.49 × 48000 = 23520 Hz. The design clamps to that value, while getMagnitudeDb still reads
    // the full 6 dB at 30 kHz.
    EXPECT_TRUE (same (designBandFilter (high, 48000.0), designBandFilter (makeBand (FilterType::bell, 23520.0, 6.0, 1.0), 48000.0)));
    EXPECT_NEAR (high.getMagnitudeDb (30000.0), 6.0, 1e-9);

    struct Case { int type; double q; double clamped; };
    // The rows show the limits by type: shelves clamp Q to 0.1..2, bell and low cut clamp it to at
    // most 40, and notch clamps it to at least 0.1.
    const Case cases[] = { { FilterType::lowShelf, 5.0, 2.0 }, { FilterType::highShelf, 2.5, 2.0 },
                           { FilterType::bell, 50.0, 40.0 }, { FilterType::notch, 0.05, 0.1 },
                           { FilterType::lowShelf, 0.05, 0.1 }, { FilterType::lowCut, 100.0, 40.0 } };

    for (const auto& c : cases)
    {
        const auto band = makeBand (c.type, 1000.0, 6.0, c.q);
        EXPECT_DOUBLE_EQ (band.getClampedQ(), c.clamped);
        EXPECT_TRUE (same (designBandFilter (band, 48000.0), designBandFilter (makeBand (c.type, 1000.0, 6.0, c.clamped), 48000.0)));
    }
}

// The bank designs its moving bells several at a time. Those designs must be
// designBandFilter's to within 1e-12 of the section's largest coefficient on
// this sample, which spans the whole range of frequency, gain and Q (damped
// pole pairs included) at every sample rate, for any number of bells at once.
// The bound is not a property of every bell: the four-lane exp gives the
// frequency and Q within a few units in the last place of the library's, and
// the narrowest, steepest bells carry such a difference into their
// coefficients by a factor of 1e5 and more; over millions of random bells the
// two designs differ by up to about 1e-10 there.
TEST (BandFilterDesign, BellsDesignedTogetherAgreeWithDesignBandFilter)
{
    // The fixed seed makes the random sample, and so the 1e-12 bound, reproducible.
    std::mt19937 rng (3);
    std::uniform_real_distribution<double> unit (0.0, 1.0);

    for (const double fs : sampleRates)
    {
        // 2001 = 4 × 500 + 1, one bell past a multiple of the four lanes.
        constexpr int count = 2001;
        std::vector<double> logFrequency (count), logQ (count), gainDb (count), gainFactor (count);
        std::vector<BiquadCascade> cascades (count);
        std::vector<BiquadCascade*> out (count);

        for (int i = 0; i < count; ++i)
        {
            // The frequency is log-uniform from 10 Hz to 30 kHz (10·3000^u), and Q is log-uniform
            // from 0.05 to 50. Both reach past the clamped ranges.
            logFrequency[size_t (i)] = std::log (10.0 * std::pow (3000.0, unit (rng)));
            logQ[size_t (i)] = std::log (0.05 * std::pow (1000.0, unit (rng)));
            // Every 50th bell (41 of the 2001) has 0 dB gain; the rest are uniform in -30..30 dB.
            gainDb[size_t (i)] = i % 50 == 0 ? 0.0 : unit (rng) * 60.0 - 30.0;
            gainFactor[size_t (i)] = bellGainFactor (gainDb[size_t (i)]);
            // The pointers stay valid because cascades is never resized after this point.
            out[size_t (i)] = &cascades[size_t (i)];
        }

        // The batch takes logarithms, so the reference band below is rebuilt with exp of the same
        // stored values.
        designBells (count, logFrequency.data(), logQ.data(), gainDb.data(), gainFactor.data(), fs, out.data());

        double worst = 0.0;

        for (int i = 0; i < count; ++i)
        {
            const auto band = makeBand (FilterType::bell, std::exp (logFrequency[size_t (i)]), gainDb[size_t (i)],
                                        std::exp (logQ[size_t (i)]));
            const auto expected = designBandFilter (band, fs);
            const auto& got = cascades[size_t (i)];
            // The section counts must agree exactly, zero-gain bells included, before any
            // coefficients are compared.
            ASSERT_EQ (got.numSections, expected.numSections) << i;

            for (int s = 0; s < BiquadCascade::maxSections; ++s)
            {
                const auto& e = expected.sections[s];
                const auto& g = got.sections[s];
                const double ec[] = { e.b0, e.b1, e.b2, e.a1, e.a2 };
                const double gc[] = { g.b0, g.b1, g.b2, g.a1, g.a2 };
                double scale = 0.0;

                for (const double c : ec)
                    scale = std::max (scale, std::abs (c));

                for (int k = 0; k < 5; ++k)
                    worst = std::max (worst, std::abs (gc[k] - ec[k]) / scale);
            }
        }

        // The bound is checked once per sample rate over all 2001 bells.
        EXPECT_LT (worst, 1e-12) << fs;
    }
}
