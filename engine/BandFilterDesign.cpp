#include "BandFilterDesign.h"

#include "Avx2.h"
#include "VectorMath.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    struct GainTerms
    {
        double A;   // 10^(|g|/40)
        double G;   // A^2 = 10^(|g|/20)
        double s;   // -1 for a cut, +1 otherwise (0 dB counts as positive)
    };

    GainTerms gainTerms (double gainDb) noexcept
    {
        const double A = std::pow (10.0, std::abs (gainDb) / 40.0);
        return { A, A * A, gainDb < 0.0 ? -1.0 : 1.0 };
    }

    int cutOrder (int slopeDbPerOct) noexcept
    {
        return std::clamp (slopeDbPerOct / 6, 1, 8);
    }

    // Low-shelf boost prototype: G^2 at DC, 1 towards infinity.
    double lowShelfPrototype (double W, double A, double G, double Q) noexcept
    {
        const double W2 = W * W;
        const double num = (A - W2) * (A - W2) + A * W2 / (Q * Q);
        const double den = (1.0 - A * W2) * (1.0 - A * W2) + A * W2 / (Q * Q);
        return G * num / den;
    }

    BiquadSection inverse (const BiquadSection& s) noexcept
    {
        return { 1.0 / s.b0, s.a1 / s.b0, s.a2 / s.b0, s.b1 / s.b0, s.b2 / s.b0 };
    }

    /** matchedSecondOrder with sin (omega / 2) given. */
    BiquadSection matchedSecondOrderFrom (double a1, double a2, double D, double Ny, double R, double sinHalf) noexcept
    {
        const double phi1 = sinHalf * sinHalf;
        const double phi0 = 1.0 - phi1;
        const double phi2 = 4.0 * phi0 * phi1;

        const double A0 = (1.0 + a1 + a2) * (1.0 + a1 + a2);
        const double A1 = (1.0 - a1 + a2) * (1.0 - a1 + a2);
        const double A2 = -4.0 * a2;

        const double B0 = A0 * D;
        const double B1 = A1 * Ny;
        const double B2 = ((A0 * phi0 + A1 * phi1 + A2 * phi2) * R - B0 * phi0 - B1 * phi1) / phi2;

        const double sqrtB0 = std::sqrt (B0), sqrtB1 = std::sqrt (B1);
        const double W = (sqrtB0 + sqrtB1) * 0.5;
        const double b0 = (W + std::sqrt (std::max (W * W + B2, 0.0))) * 0.5;
        const double b1 = (sqrtB0 - sqrtB1) * 0.5;
        const double b2 = -B2 / (4.0 * b0);

        return { b0, b1, b2, a1, a2 };
    }

    /** A bell's section, from its poles and sin (w0 / 2); the boost, or its
        exact inverse for a cut. */
    BiquadSection bellSection (double g, double A, double G, double Q, double v2, double v,
                               double a1, double a2, double sinHalf) noexcept
    {
        const double d = (1.0 - v2) * (1.0 - v2);
        const double ny = (d + (A * v / Q) * (A * v / Q)) / (d + (v / (A * Q)) * (v / (A * Q)));
        const auto boost = matchedSecondOrderFrom (a1, a2, 1.0, ny, G * G, sinHalf);
        return g < 0.0 ? inverse (boost) : boost;
    }

    /** The frequency a design uses: at most 0.49 fs, at least 1 Hz. */
    double designFrequency (double frequency, double fs) noexcept
    {
        return std::max (std::min (frequency, 0.49 * fs), 1.0);
    }
}

double BandParams::getClampedQ() const noexcept
{
    const double hi = (type == FilterType::lowShelf || type == FilterType::highShelf) ? 2.0 : 40.0;
    return std::clamp (q, 0.1, hi);
}

double BandParams::getMagnitudeDb (double f) const noexcept
{
    const double W = f / std::max (1.0, frequency);
    const double W2 = W * W;
    const auto [A, G, s] = gainTerms (gainDb);
    const double Q = getClampedQ();

    switch (type)
    {
        case FilterType::bell:
        {
            const double d = (1.0 - W2) * (1.0 - W2);
            const double boost = A * W / Q, cut = W / (A * Q);
            return s * 10.0 * std::log10 ((d + boost * boost) / (d + cut * cut));
        }
        case FilterType::lowShelf:
            return s * 10.0 * std::log10 (lowShelfPrototype (W, A, G, Q));
        case FilterType::highShelf:
            return s * (std::abs (gainDb) - 10.0 * std::log10 (lowShelfPrototype (W, A, G, Q)));
        case FilterType::tilt:
            return -s * 10.0 * std::log10 ((G + W2) / (1.0 + G * W2));
        case FilterType::lowCut:
        {
            const double w2n = std::pow (W, 2.0 * cutOrder (slopeDbPerOct));
            return 10.0 * std::log10 (w2n / (w2n + 1.0));
        }
        case FilterType::highCut:
            return -10.0 * std::log10 (1.0 + std::pow (W, 2.0 * cutOrder (slopeDbPerOct)));
        case FilterType::notch:
        {
            const double d = (1.0 - W2) * (1.0 - W2);
            const double r = W / Q;
            return 10.0 * std::log10 (std::max (1e-30, d / (d + r * r)));
        }
        default:
            return 0.0;
    }
}

void matchedPoles (double omega, double q, double& a1, double& a2) noexcept
{
    const double zeta = 1.0 / (2.0 * q);
    const double r = std::exp (-zeta * omega);
    a2 = r * r;
    a1 = zeta <= 1.0 ? -2.0 * r * std::cos (omega * std::sqrt (1.0 - zeta * zeta))
                     : -2.0 * r * std::cosh (omega * std::sqrt (zeta * zeta - 1.0));
}

BiquadSection matchedSecondOrder (double a1, double a2, double D, double Ny, double R, double omega) noexcept
{
    return matchedSecondOrderFrom (a1, a2, D, Ny, R, std::sin (omega * 0.5));
}

BiquadSection matchedFirstOrder (double D, double Ny, double R, double omega) noexcept
{
    const double sinHalf = std::sin (omega * 0.5);
    const double phi1 = sinHalf * sinHalf;
    const double phi0 = 1.0 - phi1;

    const double k = std::max ((Ny - R) * phi1 / ((R - D) * phi0), 1e-30);
    const double sk = std::sqrt (k);
    const double a1 = (sk - 1.0) / (sk + 1.0);
    const double p = std::sqrt (D) * (1.0 + a1);
    const double m = std::sqrt (Ny) * (1.0 - a1);

    return { (p + m) * 0.5, (p - m) * 0.5, 0.0, a1, 0.0 };
}

BiquadCascade designBandFilter (const BandParams& band, double fs) noexcept
{
    BiquadCascade cascade;

    const double f0 = designFrequency (band.frequency, fs);
    const double w0 = 2.0 * pi * f0 / fs;
    const double v = (fs * 0.5) / f0;
    const double v2 = v * v;
    const double g = band.gainDb;
    const auto [A, G, s] = gainTerms (g);
    const double Q = band.getClampedQ();

    auto add = [&cascade] (const BiquadSection& section) { cascade.sections[cascade.numSections++] = section; };

    switch (band.type)
    {
        case FilterType::bell:
        {
            if (g == 0.0)
                break;

            double a1, a2;
            matchedPoles (w0, Q * A, a1, a2);
            add (bellSection (g, A, G, Q, v2, v, a1, a2, std::sin (w0 * 0.5)));
            break;
        }

        case FilterType::lowShelf:
        case FilterType::highShelf:
        {
            if (g == 0.0)
                break;

            double a1, a2;
            matchedPoles (w0 / std::sqrt (A), Q, a1, a2);
            const double m = std::sqrt (A) * f0 < fs / 4.0 ? std::sqrt (A) : 1.0;
            const auto sec = matchedSecondOrder (a1, a2, G * G, lowShelfPrototype (v, A, G, Q),
                                                 lowShelfPrototype (m, A, G, Q), m * w0);

            if (band.type == FilterType::lowShelf)
                add (g < 0.0 ? inverse (sec) : sec);
            else if (g > 0.0)
                add ({ G / sec.b0, G * sec.a1 / sec.b0, G * sec.a2 / sec.b0, sec.b1 / sec.b0, sec.b2 / sec.b0 });
            else
                add ({ sec.b0 / G, sec.b1 / G, sec.b2 / G, sec.a1, sec.a2 });
            break;
        }

        case FilterType::tilt:
        {
            if (g == 0.0)
                break;

            const double ny = (G + v2) / (1.0 + G * v2);
            const double r = G * (1.0 + 1.0 / G) / (1.0 + G);
            const auto sec = matchedFirstOrder (G, ny, r, w0);
            add (g < 0.0 ? sec : BiquadSection { 1.0 / sec.b0, sec.a1 / sec.b0, 0.0, sec.b1 / sec.b0, 0.0 });
            break;
        }

        case FilterType::lowCut:
        case FilterType::highCut:
        {
            const int N = cutOrder (band.slopeDbPerOct);
            const bool high = band.type == FilterType::highCut;

            for (int k = 0; k < N / 2; ++k)
            {
                const double Qk = 1.0 / (2.0 * std::sin ((2 * k + 1) * pi / (2.0 * N)));
                double a1, a2;
                matchedPoles (w0, Qk, a1, a2);
                const double den = (1.0 - v2) * (1.0 - v2) + (v / Qk) * (v / Qk);

                if (high)
                {
                    add (matchedSecondOrder (a1, a2, 1.0, 1.0 / den, Qk * Qk, w0));
                }
                else
                {
                    const double e = 1.0 - a1 + a2;
                    const double c = std::sqrt (v2 * v2 * e * e / den) / 4.0;
                    add ({ c, -2.0 * c, c, a1, a2 });
                }
            }

            if (N % 2 != 0)
                add (high ? matchedFirstOrder (1.0, 1.0 / (1.0 + v2), 0.5, w0)
                          : matchedFirstOrder (0.0, v2 / (1.0 + v2), 0.5, w0));
            break;
        }

        case FilterType::notch:
        {
            double a1, a2;
            matchedPoles (w0, Q, a1, a2);
            const double c = std::cos (w0);
            const double k = (1.0 + a1 + a2) / (2.0 - 2.0 * c);
            add ({ k, -2.0 * c * k, k, a1, a2 });
            break;
        }

        default:
            break;
    }

    return cascade;
}

//==============================================================================
double bellGainFactor (double gainDb) noexcept
{
    return gainTerms (gainDb).A;
}

#if ZOVEZ_AVX2
namespace
{
    using namespace Avx2;

    // Bells are designed in batches of up to batchGroups groups of four, each
    // phase for all groups before the next: the groups' long chains of
    // dependent divisions, square roots and polynomials then overlap.
    constexpr int batchGroups = 8;
    constexpr int batchSize = 4 * batchGroups;

    /** What the first phase leaves for the others, lane by lane. */
    struct BellBatch
    {
        alignas (32) double logFrequency[batchSize], gainDb[batchSize], gainFactor[batchSize];
        alignas (32) double Q[batchSize], zeta[batchSize], oscillation[batchSize], damping[batchSize];
        alignas (32) double frequency[batchSize], v[batchSize];
        alignas (32) double poleArg[batchSize], halfW0[batchSize], oscillating[batchSize], damped[batchSize];
        alignas (32) double sinHalf[batchSize], r[batchSize], c[batchSize], ny[batchSize];
        alignas (32) double section[5][batchSize];
    };

    /** Up to the poles' exp and cos, for the four bells from lane i: the
        operations of designBandFilter, lane by lane in the same order
        (std::min, std::max and std::clamp as comparisons, so that NaN and
        signed zeros come out alike). */
    ZOVEZ_AVX2_FUNCTION void designBellsUpToPoles (BellBatch& b, int i, double fs) noexcept
    {
        const V one = splat (1.0);

        // designFrequency: std::max (std::min (f, 0.49 fs), 1.0).
        const V f = _mm256_load_pd (b.frequency + i);
        const V limited = pick (less (splat (0.49 * fs), f), splat (0.49 * fs), f);
        const V f0 = pick (less (limited, one), one, limited);

        const V w0 = div (mul (splat (2.0 * pi), f0), splat (fs));
        _mm256_store_pd (b.v + i, div (splat (fs * 0.5), f0));
        _mm256_store_pd (b.halfW0 + i, mul (w0, splat (0.5)));

        // matchedPoles (w0, Q * A), with zeta and its square roots from the shape.
        const V zeta = _mm256_load_pd (b.zeta + i);
        _mm256_store_pd (b.poleArg + i, mul (_mm256_xor_pd (zeta, splat (-0.0)), w0));
        _mm256_store_pd (b.oscillating + i, mul (w0, _mm256_load_pd (b.oscillation + i)));
        _mm256_store_pd (b.damped + i, mul (w0, _mm256_load_pd (b.damping + i)));
    }

    /** bellSection's |H|^2 at Nyquist for the four bells from lane i. */
    ZOVEZ_AVX2_FUNCTION void designBellsNyquist (BellBatch& b, int i) noexcept
    {
        const V one = splat (1.0);
        const V A = _mm256_load_pd (b.gainFactor + i);
        const V Q = _mm256_load_pd (b.Q + i);
        const V v = _mm256_load_pd (b.v + i);
        const V v2 = mul (v, v);
        const V d = mul (sub (one, v2), sub (one, v2));
        const V boost = div (mul (A, v), Q), cut = div (v, mul (A, Q));
        _mm256_store_pd (b.ny + i, div (add (d, mul (boost, boost)), add (d, mul (cut, cut))));
    }

    /** The rest of four bells from lane i, once the poles' exp and cos are in. */
    ZOVEZ_AVX2_FUNCTION void designBellsFromPoles (BellBatch& b, int i) noexcept
    {
        const V one = splat (1.0), zero = splat (0.0);
        const V A = _mm256_load_pd (b.gainFactor + i);
        const V G = mul (A, A);

        const V rv = _mm256_load_pd (b.r + i);
        const V a2 = mul (rv, rv);
        const V a1 = mul (mul (splat (-2.0), rv), _mm256_load_pd (b.c + i));

        // bellSection.
        const V ny = _mm256_load_pd (b.ny + i);
        const V R = mul (G, G);

        // matchedSecondOrderFrom (a1, a2, 1, ny, R, sinHalf).
        const V sh = _mm256_load_pd (b.sinHalf + i);
        const V phi1 = mul (sh, sh);
        const V phi0 = sub (one, phi1);
        const V phi2 = mul (mul (splat (4.0), phi0), phi1);
        const V t = add (add (one, a1), a2);
        const V A0 = mul (t, t);
        const V A1 = mul (add (sub (one, a1), a2), add (sub (one, a1), a2));
        const V A2 = mul (splat (-4.0), a2);
        const V B0 = mul (A0, one);
        const V B1 = mul (A1, ny);
        const V B2 = div (sub (sub (mul (add (add (mul (A0, phi0), mul (A1, phi1)), mul (A2, phi2)), R), mul (B0, phi0)),
                               mul (B1, phi1)),
                          phi2);
        // B0 is A0 = t^2 rounded, and in binary floating point with rounding
        // to nearest the rounded square root of a rounded square is exactly
        // |t| unless the square underflows, which it never comes near here
        // (t, a sum of values near 1, 2 and 1, is 0 or above 1e-16): one
        // square root fewer for the divider, the same bits.
        const V sqrtB0 = _mm256_andnot_pd (splat (-0.0), t), sqrtB1 = sqrt (B1);
        const V W = mul (add (sqrtB0, sqrtB1), splat (0.5));
        const V b0 = mul (add (W, sqrt (_mm256_max_pd (zero, add (mul (W, W), B2)))), splat (0.5));   // std::max (x, 0)
        const V b1 = mul (sub (sqrtB0, sqrtB1), splat (0.5));
        const V b2 = div (_mm256_xor_pd (B2, splat (-0.0)), mul (splat (4.0), b0));

        // A cut is the boost's exact inverse; its divisions only where there
        // is a cut.
        const V isCut = less (_mm256_load_pd (b.gainDb + i), zero);
        const int cuts = _mm256_movemask_pd (isCut);
        V s0 = b0, s1 = b1, s2 = b2, s3 = a1, s4 = a2;

        if (cuts != 0)
        {
            s0 = pick (isCut, div (one, b0), b0);
            s1 = pick (isCut, div (a1, b0), b1);
            s2 = pick (isCut, div (a2, b0), b2);
            s3 = pick (isCut, div (b1, b0), a1);
            s4 = pick (isCut, div (b2, b0), a2);
        }

        _mm256_store_pd (b.section[0] + i, s0);
        _mm256_store_pd (b.section[1] + i, s1);
        _mm256_store_pd (b.section[2] + i, s2);
        _mm256_store_pd (b.section[3] + i, s3);
        _mm256_store_pd (b.section[4] + i, s4);
    }

    /** designBellSections for count (a multiple of 4, at most batchSize)
        bells, listed by index, each written as out[index[k]] = { b0, b1, b2,
        a1, a2 } (a unit section at 0 dB): cuts and boosts are put in
        separate groups where they can be, so that a group of boosts skips the
        inversion. */
    ZOVEZ_AVX2_FUNCTION void designBellBatch (int count, const int* index, const double* logFrequency,
                                                     const double* gainDb, const double* gainFactor,
                                                     const BellShape* const* shapes, double fs,
                                                     double (*out)[5]) noexcept
    {
        BellBatch b;

        for (int k = 0; k < count; ++k)
        {
            const auto& shape = *shapes[index[k]];
            b.logFrequency[k] = logFrequency[index[k]];
            b.gainDb[k] = gainDb[index[k]];
            b.gainFactor[k] = gainFactor[index[k]];
            b.Q[k] = shape.q;
            b.zeta[k] = shape.zeta;
            b.oscillation[k] = shape.oscillation;
            b.damping[k] = shape.damping;
        }

        // The exp and the divisions for every group before the next phase:
        // the groups' long polynomial chains overlap.
        for (int i = 0; i < count; i += 4)
            _mm256_store_pd (b.frequency + i, VectorMath::exp (_mm256_load_pd (b.logFrequency + i)));

        for (int i = 0; i < count; i += 4)
            designBellsUpToPoles (b, i, fs);

        // The poles from the standard exp and cos: a narrow cut's numerator
        // hangs on their last bits (one unit in the last place of either moves
        // its coefficients by a few 1e-12). The library calls keep the scalar
        // units busy and leave the divider idle: each group's Nyquist terms
        // (three divisions) and sine go between them and run meanwhile.
        for (int i = 0; i < count; i += 4)
        {
            for (int k = i; k < i + 4; ++k)
            {
                b.r[k] = std::exp (b.poleArg[k]);
                b.c[k] = b.zeta[k] <= 1.0 ? std::cos (b.oscillating[k]) : std::cosh (b.damped[k]);
            }

            designBellsNyquist (b, i);
            _mm256_store_pd (b.sinHalf + i, VectorMath::sinCos (_mm256_load_pd (b.halfW0 + i), false));
        }

        for (int i = 0; i < count; i += 4)
            designBellsFromPoles (b, i);

        for (int k = 0; k < count; ++k)
        {
            constexpr double unit[5] = { 1.0, 0.0, 0.0, 0.0, 0.0 };
            const bool on = b.gainDb[k] != 0.0;

            for (int c = 0; c < 5; ++c)
                out[index[k]][c] = on ? b.section[c][k] : unit[c];
        }
    }
}
#endif

namespace
{
    BellShape bellShapeFrom (double q, double A) noexcept
    {
        // The operations of designBandFilter and matchedPoles (getClampedQ's
        // std::clamp as comparisons, as the four-lane code has it).
        BellShape shape;
        shape.q = q < 0.1 ? 0.1 : (40.0 < q ? 40.0 : q);
        shape.zeta = 1.0 / (2.0 * (shape.q * A));
        shape.oscillation = shape.zeta <= 1.0 ? std::sqrt (1.0 - shape.zeta * shape.zeta) : 0.0;
        shape.damping = shape.zeta <= 1.0 ? 0.0 : std::sqrt (shape.zeta * shape.zeta - 1.0);
        return shape;
    }
}

void bellShapes (int count, const double* logQ, const double* gainFactor, BellShape* const* out) noexcept
{
    int done = 0;

   #if ZOVEZ_AVX2
    if (VectorMath::hasAvx2())
    {
        for (; done < count; done += 4)
        {
            alignas (32) double x[4] {}, q[4];
            const int n = std::min (4, count - done);
            std::copy (logQ + done, logQ + done + n, x);
            VectorMath::exp4 (x, q);

            for (int k = 0; k < n; ++k)
                *out[done + k] = bellShapeFrom (q[k], gainFactor[done + k]);
        }
    }
   #endif

    for (; done < count; ++done)
        *out[done] = bellShapeFrom (std::exp (logQ[done]), gainFactor[done]);
}

void designBellSections (int count, const double* logFrequency, const double* gainDb, const double* gainFactor,
                         const BellShape* const* shapes, double fs, double (*out)[5]) noexcept
{
    int done = 0;

   #if ZOVEZ_AVX2
    if (VectorMath::hasAvx2())
    {
        while (count - done >= 4)
        {
            // Boosts first, then cuts, in whole groups of four.
            const int n = std::min (batchSize, (count - done) & ~3);
            int index[batchSize];
            int k = 0;

            for (int i = done; i < done + n; ++i)
                if (! (gainDb[i] < 0.0))
                    index[k++] = i;

            for (int i = done; i < done + n; ++i)
                if (gainDb[i] < 0.0)
                    index[k++] = i;

            designBellBatch (n, index, logFrequency, gainDb, gainFactor, shapes, fs, out);
            done += n;
        }
    }
   #else
    (void) gainFactor;   // designBandFilter computes it again
   #endif

    for (; done < count; ++done)
    {
        BandParams p;
        p.enabled = true;
        p.type = FilterType::bell;
        p.frequency = std::exp (logFrequency[done]);
        p.gainDb = gainDb[done];
        p.q = shapes[done]->q;   // clamped already: clamping again keeps it
        const auto cascade = designBandFilter (p, fs);
        const auto& section = cascade.sections[0];   // a unit section when there is none
        const double coefficients[5] = { section.b0, section.b1, section.b2, section.a1, section.a2 };
        std::copy (coefficients, coefficients + 5, out[done]);
    }
}

void designBells (int count, const double* logFrequency, const double* gainDb, const double* gainFactor,
                  const BellShape* const* shapes, double fs, BiquadCascade* const* out) noexcept
{
    constexpr int chunk = 64;
    double sections[chunk][5];

    for (int done = 0; done < count; done += chunk)
    {
        const int n = std::min (chunk, count - done);
        designBellSections (n, logFrequency + done, gainDb + done, gainFactor + done, shapes + done, fs, sections);

        // Written field by field: assigning a whole default cascade compiles
        // to a slow string store of a temporary. Sections past numSections
        // are unit sections already.
        for (int k = 0; k < n; ++k)
        {
            auto& cascade = *out[done + k];
            const bool on = gainDb[done + k] != 0.0;
            const auto* c = sections[k];
            cascade.sections[0] = BiquadSection { c[0], c[1], c[2], c[3], c[4] };

            for (int s = 1; s < cascade.numSections; ++s)
                cascade.sections[s] = BiquadSection {};

            cascade.numSections = on ? 1 : 0;
        }
    }
}

void designBells (int count, const double* logFrequency, const double* logQ, const double* gainDb,
                  const double* gainFactor, double fs, BiquadCascade* const* out) noexcept
{
    constexpr int chunk = 64;
    BellShape shapes[chunk];
    BellShape* shapePointers[chunk];

    for (int k = 0; k < chunk; ++k)
        shapePointers[k] = shapes + k;

    for (int done = 0; done < count; done += chunk)
    {
        const int n = std::min (chunk, count - done);
        bellShapes (n, logQ + done, gainFactor + done, shapePointers);
        designBells (n, logFrequency + done, gainDb + done, gainFactor + done, shapePointers, fs, out + done);
    }
}
