#include "BandFilterDesign.h"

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
    const double sinHalf = std::sin (omega * 0.5);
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

    const double f0 = std::max (std::min (band.frequency, 0.49 * fs), 1.0);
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
            const double d = (1.0 - v2) * (1.0 - v2);
            const double ny = (d + (A * v / Q) * (A * v / Q)) / (d + (v / (A * Q)) * (v / (A * Q)));
            const auto boost = matchedSecondOrder (a1, a2, 1.0, ny, G * G, w0);
            add (g < 0.0 ? inverse (boost) : boost);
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
