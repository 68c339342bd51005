#pragma once

#include <cstdint>
#include <vector>

/** One designed linear-phase filter, made on the heap by the FIR builder and
    handed to the audio thread by pointer.

    A kernel belongs to whichever slot holds its pointer (the processor's
    mailbox, a convolver's current/previous/next slot, the engine's parked slot
    or a retire ring). Only the FIR builder thread deletes kernels while the
    processor lives.

    Spectra layout: filter s (0 left from left, 1 left from right, 2 right from
    left, 3 right from right; only s = 0 unless fullMatrix), partition p, start
    at (s * numPartitions + p) * (2 * partitionSize + 2): the partitionSize + 1
    real parts, then the partitionSize + 1 imaginary parts of bins 0..P of the
    2P-point FFT of that partition.
*/
struct FirKernel
{
    double sampleRate = 0.0;
    int32_t length = 0;          // L = firLengthFor (mode, sampleRate)
    int32_t partitionSize = 0;   // P = max (L / 16, 256)
    int32_t numPartitions = 0;   // K = (L + P - 1) / P
    bool identity = false;       // no band active: no spectra, pass the delayed input
    bool fullMatrix = false;     // four filters instead of one for every channel
    std::vector<double> spectra;

    static int32_t partitionSizeFor (int32_t firLength) noexcept { return firLength / 16 > 256 ? firLength / 16 : 256; }
    static int32_t numPartitionsFor (int32_t firLength) noexcept
    {
        const int32_t p = partitionSizeFor (firLength);
        return (firLength + p - 1) / p;
    }
};
