#pragma once

#include "BandSnapshot.h"
#include "FirKernel.h"

#include <cstdint>
#include <functional>
#include <memory>

/** The linear-phase kernel of the LINEAR and LINEAR HQ modes, designed from
    the bands as a pure function of its inputs.

    The magnitude of the designed filter is the product of the active bands'
    prototype magnitudes (BandParams::getMagnitudeDb with the SCALE applied to
    the gain types), sampled on the FIR's FFT grid. Each bin carries a 2x2
    channel matrix (output left/right from input left/right) so that Mid,
    Side, Left and Right bands act exactly; when the matrix stays a scalar on
    every bin the kernel holds one filter for all channels, otherwise four.
    Each filter is the zero-phase response of its matrix entry, centred at
    L/2, tapered by a window that is flat over three quarters of each half and
    falls to zero with a raised cosine, so the FIR is symmetric about L/2 with
    h[0] = 0. It is then cut into partitions and transformed for the
    partitioned convolver.

    Allocates and does heavy work: call it from the FIR builder thread (or a
    test), never from the audio thread. Re-entrant.

    @param snapshot    the 24 bands and the SCALE factor
    @param mode        EqMode::linear or EqMode::linearHQ (sets the length through firLengthFor)
    @param sampleRate  Hz, > 0
    @param monoInput   true when the input is mono: every band acts as Stereo and
                       Side bands are left out
    @param shouldAbort optional; asked between the heavy steps, so a thread that
                       is told to exit stops within a fraction of a design
    @returns the kernel, an identity kernel (no spectra) when no band is active,
             or nullptr when the mode is not a linear mode, the rate is not
             positive, or shouldAbort answered true
*/
std::unique_ptr<FirKernel> designLinearPhaseKernel (const BandSnapshot& snapshot, int mode,
                                                    double sampleRate, bool monoInput,
                                                    const std::function<bool()>& shouldAbort = {});

/** The linear gain 10^(max(-120, getMagnitudeDb (f)) / 20) of one band at a
    run of frequencies, computed from the prototype's rational form without the
    log10/pow round trip (equal to it to rounding). The band's gain is used as
    passed, like getMagnitudeDb.

    Pure and allocation-free; any thread.
*/
void getBandLinearGains (const BandParams& band, const double* frequenciesHz, double* gains,
                         int numFrequencies) noexcept;

/** What shapes a linear-phase kernel. The FIR builder keeps the inputs of its
    last design and designs again only when the current ones differ or the
    previous pass was in another mode.
*/
struct LinearPhaseDesignInputs
{
    int32_t mode = -1;           // EqMode; -1 before the first pass
    double sampleRate = 0.0;     // Hz; 0 before the first prepareToPlay
    bool monoInput = false;
    int32_t prepareCount = -1;   // changes on every prepareToPlay, so a prepare always rebuilds
    BandSnapshot snapshot;

    /** True in a linear mode once a sample rate is known. */
    bool wantsKernel() const noexcept
    {
        return (mode == EqMode::linear || mode == EqMode::linearHQ) && sampleRate > 0.0;
    }

    /** Exact comparison (the snapshot's doubles without tolerance, disabled bands included). */
    bool operator== (const LinearPhaseDesignInputs& other) const noexcept
    {
        return mode == other.mode && sampleRate == other.sampleRate && monoInput == other.monoInput
            && prepareCount == other.prepareCount && snapshot == other.snapshot;
    }

    bool operator!= (const LinearPhaseDesignInputs& other) const noexcept { return ! (*this == other); }
};
