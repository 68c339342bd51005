#pragma once

#include "BandFilterBank.h"
#include "BandSnapshot.h"
#include "BiquadCascade.h"
#include "KernelRetireRing.h"
#include "LevelMatch.h"
#include "PartitionedConvolver.h"

#include <vector>

struct FirKernel;

/** The whole signal path: the IIR bank or a linear-phase convolver with an
    equally delayed dry path, then per sample level match, band listening,
    output gain, DELTA, BYPASS, MONITOR and the fade of a mode switch.

    Every switch is a ramp (10 ms; 20 ms smoothing for the output gain), so
    nothing the user or the host toggles clicks. A mode change fades out,
    stays silent until the next 256-sample sub-block, switches, and fades the
    input back in into freshly cleared filters.

    Audio thread only, except prepare() (inside prepareToPlay, audio stopped).
    Nothing here allocates or locks after prepare().
*/
class EqEngine
{
public:
    static constexpr int subBlockSize = 256;

    EqEngine();

    /** Kernels still held (parked, in a convolver or in a ring) are deleted with
        the engine: by then no other thread may touch them. */
    ~EqEngine();

    /** Sizes everything for a sample rate; the next setSnapshot applies at once. */
    void prepare (double sampleRate);

    /** Takes the block's parameters; call once per block before process(). */
    void setSnapshot (const ProcessingSnapshot& snapshot) noexcept;

    /** Processes in place; right is null for mono. */
    void process (double* left, double* right, int numSamples) noexcept;

    /** The same on single-precision buffers, with the same result as
        converting them to double, processing and converting back: each
        sub-block is converted into the engine's own double buffers in the pass
        that takes it in, and back in the pass that finishes it. */
    void process (float* left, float* right, int numSamples) noexcept;

    /** Where the processor has AVX2, the float process() converts with it
        unless this turns it off (tests compare both). Audio thread, or before
        it runs. */
    void setAvx2Allowed (bool allowed) noexcept;

    /** Switches the running mode at once (the chosen filters start cleared). */
    void setMode (int newMode) noexcept;

    /** Hands a kernel for the mode being switched to; it reaches that mode's
        convolver when the switch completes. A kernel parked before is retired. */
    void parkKernel (FirKernel* kernel) noexcept;

    /** Moves kernels that found a retire ring full into it, now that the
        builder may have drained it. Once per block. */
    void offerHeldKernels() noexcept;

    /** The convolver of a linear mode (linear or linearHQ). */
    PartitionedConvolver& convolverFor (int linearMode) noexcept { return convolvers[linearMode == EqMode::linearHQ ? 1 : 0]; }
    PartitionedConvolver& getConvolver (int index) noexcept { return convolvers[index]; }

    /** Latency of the running mode in samples: 0 in zero latency. */
    int getLatency() const noexcept;

    /** The snapshot last given to setSnapshot(). */
    const ProcessingSnapshot& getSnapshot() const noexcept { return snapshot; }

    int getCurrentMode() const noexcept { return currentMode; }
    int getTargetMode() const noexcept { return snapshot.mode; }
    double getSampleRate() const noexcept { return sampleRate; }
    double getLevelMatchGainDb() const noexcept { return levelMatch.gainDb; }

    /** True once a sample beyond +-1 left the engine; the caller clears it. */
    bool clipped = false;

    /** Kernels the audio thread gives back for the FIR builder to free. */
    KernelRetireRing retiredKernels;

    /** A kernel built for the mode the engine is about to switch to. */
    FirKernel* parkedKernel = nullptr;

private:
    void setUpListening (const ProcessingSnapshot& s) noexcept;
    /** Left and right in, processed, and out again: in place when Sample is
        double, through workLeft and workRight when it is float. */
    template <typename Sample>
    void processSubBlock (Sample* left, Sample* right, int n) noexcept;

    /** From the equalised signal in left and right to the output, written to
        outLeft and outRight (the same buffers when Sample is double). */
    template <typename Sample>
    void outputStage (double* left, double* right, Sample* outLeft, Sample* outRight, int n, bool fast, bool matching) noexcept;

    /** True when no ramp, listening, delta, bypass, monitor, mode fade or
        output glide runs: the output stage then reduces to level match and
        output gain. */
    bool isAtRest (bool stereo) const noexcept;
    void retire (FirKernel* kernel) noexcept;

    double sampleRate = 48000.0;
    double rampStep = 0.002;
    double outputCoefficient = 0.0;
    double listenRamp = 0.0, bypassRamp = 0.0, deltaRamp = 0.0, monitorRamp = 0.0;
    double outputGain = 1.0, outputGainTarget = 1.0;
    double outputDbOfTarget = 0.0;   // the output setting outputGainTarget was worked out for
    int monitorMode = 0;
    bool listenActive = false;
    bool applyAtOnce = true;
    int listenedBand = -1;
    int listenChannel = 0;
    BiquadCascade listenFilter;
    double listenState[BiquadCascade::maxSections][2] {};
    double dryLeft[subBlockSize] {}, dryRight[subBlockSize] {};
    double matchGains[subBlockSize] {};   // LEVEL MATCH's gain for each sample of a sub-block
    double workLeft[subBlockSize] {}, workRight[subBlockSize] {};   // a float sub-block in double
    bool useAvx2 = false;
    ProcessingSnapshot snapshot;

    BandFilterBank bank;
    LevelMatch levelMatch;
    PartitionedConvolver convolvers[2];

    std::vector<double> dryDelay[2];
    int delayPosition = 0;

    int currentMode = EqMode::zeroLatency;
    double modeGain = 1.0;
    double inputGain = 1.0;
};
