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
