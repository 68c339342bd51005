#pragma once

#include "BandParams.h"
#include "BiquadCascade.h"

/** Magnitude-matched digital design of a band's analog prototype.

    Poles come from the matched z-transform; numerators are solved so |H|^2
    equals the prototype at DC, at Nyquist and at one matching frequency. The
    curve drawn by the editor and sampled by the FIR builder is the prototype
    (BandParams::getMagnitudeDb), so the IIR mode follows it closely.

    All functions are pure, allocate nothing and may run on any thread,
    including the audio thread (once per 16 samples per moving band).
*/

/** Pole pair of an analog resonance of quality q at omega (radians/sample). */
void matchedPoles (double omega, double q, double& a1, double& a2) noexcept;

/** Numerator giving |H|^2 = dcMagSq at DC, nyquistMagSq at Nyquist and matchMagSq at omega. */
BiquadSection matchedSecondOrder (double a1, double a2, double dcMagSq, double nyquistMagSq,
                                  double matchMagSq, double omega) noexcept;

/** First-order section whose |H|^2 takes the three values (DC, Nyquist, omega). */
BiquadSection matchedFirstOrder (double dcMagSq, double nyquistMagSq, double matchMagSq,
                                 double omega) noexcept;

/** The band's cascade at a sample rate. Ignores `enabled`; the gain is used as passed. */
BiquadCascade designBandFilter (const BandParams& band, double sampleRate) noexcept;

/** 10^(|gainDb|/40), the A of a bell's design, computed exactly as
    designBandFilter computes it. */
double bellGainFactor (double gainDb) noexcept;

/** Bells from the logarithms of their frequencies and Qs, their gains and
    their bellGainFactor: the same as designBandFilter of {bell, e^logFrequency,
    gainDb, e^logQ} for each, where AVX2 is present with exp and sin evaluated
    four bells at a time (the coefficients then agree with designBandFilter's
    to within 1e-12 of the largest); elsewhere exactly designBandFilter. For
    the bank's moving bands, which keep the gain factor while their gain rests.
    Each out cascade must keep its sections past numSections unit sections, as
    every BiquadCascade does: only those in use are overwritten.
*/
void designBells (int count, const double* logFrequency, const double* logQ, const double* gainDb,
                  const double* gainFactor, double sampleRate, BiquadCascade* const* out) noexcept;

/** What a bell's design takes from its Q and gain factor alone, kept by the
    bank while a band's Q and gain rest. */
struct BellShape
{
    double q = 1.0;             // the clamped Q
    double zeta = 0.5;          // 1 / (2 Q A), the poles' damping ratio
    double oscillation = 0.0;   // sqrt (1 - zeta^2) where zeta <= 1, else 0
    double damping = 0.0;       // sqrt (zeta^2 - 1) where zeta > 1, else 0
};

/** The shapes of bells from the logarithms of their Qs and their
    bellGainFactor, as designBells computes them. */
void bellShapes (int count, const double* logQ, const double* gainFactor, BellShape* const* out) noexcept;

/** designBells with each bell's shape given (from bellShapes) in place of its
    log Q. */
void designBells (int count, const double* logFrequency, const double* gainDb, const double* gainFactor,
                  const BellShape* const* shapes, double sampleRate, BiquadCascade* const* out) noexcept;

/** designBells writing each bell's section as out[k] = { b0, b1, b2, a1, a2 }
    (a unit section where its gain is 0), for a caller that lays the
    coefficients out its own way. */
void designBellSections (int count, const double* logFrequency, const double* gainDb, const double* gainFactor,
                         const BellShape* const* shapes, double sampleRate, double (*out)[5]) noexcept;
