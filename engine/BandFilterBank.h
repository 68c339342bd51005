#pragma once

#include "BandFilterDesign.h"
#include "BandSnapshot.h"
#include "BiquadCascade.h"

#include <cstdint>
#include <limits>

/** The 24-band zero-latency equaliser: each band a cascade of up to four
    biquad sections in transposed direct form II, in double precision.

    Automation and dragging never click: a band's frequency and Q glide in the
    log domain and its gain in dB, with a 20 ms one-pole smoothing whose step is
    taken every 16 samples of processed audio (the grid persists across blocks),
    and a change of a band's structure (type, slope, channel, or whether a cut or
    notch takes part) crossfades from the old filter to the new one over 10 ms.

    Each band acts on Stereo, Mid, Side, Left or Right. The two buffers are only
    converted between left/right and mid/side when the next band needs the other
    representation; a Stereo band runs in whichever one the buffers hold, and its
    filter memory is carried across when that representation changes, so that its
    output is the same (to rounding) as if it always ran on left and right.

    Left and right run together as one two-lane vector, and several sections are
    pipelined a sample apart, so the recursion's latency is hidden behind
    independent work (with AVX2, two sections share a four-lane register and
    hand their samples on in registers); every section still computes exactly
    y = b0*x + s1; s1 = b1*x - a1*y + s2; s2 = b2*x - a2*y. Bells that move
    are designed several at a time (designBellSections).

    Everything runs on the audio thread; nothing allocates, locks or waits.
*/
class BandFilterBank
{
public:
    static constexpr int numBands = BandSnapshot::numBands;
    static constexpr int stepSize = 16;   // samples between two smoothing steps

    /** One stage of a band: a designed cascade with its filter memory. */
    struct FilterStage
    {
        bool active = false;
        int32_t channel = 0;   // ChannelMode the stage acts on

        /** True when a Stereo stage's memory was built from mid/side rather
            than left/right samples. */
        bool stateMidSide = false;

        /** Filter memory: [section][s1, s2][filter channel]. Filter channel 0
            carries Left or Mid, channel 1 Right or Side. */
        alignas (16) double state[BiquadCascade::maxSections][2][2] {};

        /** The cascade's coefficients laid out for the two-lane vector on
            stereo input: [section][b0, b1, b2, a1, a2][lane]. A lane the stage
            does not act on holds a unit section. */
        alignas (16) double lanes[BiquadCascade::maxSections][5][2] {};

        BiquadCascade cascade;
    };

    /** One band: its structure, targets, smoothed values and two stages. */
    struct BandState
    {
        int32_t type = 0;            // FilterType
        int32_t slopeDbPerOct = 0;   // 0 for the gain types
        int32_t channel = 0;         // ChannelMode
        bool takesPart = false;

        double targetLogFrequency = 0.0, targetLogQ = 0.0, targetGainDb = 0.0;
        double currentLogFrequency = 0.0, currentLogQ = 0.0, currentGainDb = 0.0;
        double designedLogFrequency = 0.0, designedLogQ = 0.0, designedGainDb = 0.0;
        bool designValid = false;
        double crossfade = 0.0;      // 1 -> 0 while previousStage fades out

        // The last frequency and clamped Q given, with their logarithms
        // (NaN: none yet).
        double lastFrequency = std::numeric_limits<double>::quiet_NaN(), lastLogFrequency = 0.0;
        double lastClampedQ = std::numeric_limits<double>::quiet_NaN(), lastLogQ = 0.0;

        // A bell's 10^(|gain|/40) and the gain it was computed for.
        double factorGainDb = std::numeric_limits<double>::quiet_NaN(), gainFactor = 1.0;

        // A bell's shape (see bellShapes) and the log Q it was computed for,
        // with the gain factor above.
        double shapeLogQ = std::numeric_limits<double>::quiet_NaN();
        BellShape shape;

        FilterStage currentStage, previousStage;
    };

    BandFilterBank() noexcept;

    /** Sets the sample rate, clears all filter memory and makes the next
        setBands() snap. Audio thread (inside prepareToPlay). */
    void prepare (double sampleRate) noexcept;

    /** New targets for all 24 bands; call once per block. Audio thread. */
    void setBands (const BandSnapshot& snapshot) noexcept;

    /** Filters numSamples in place; right is null for mono. Audio thread. */
    void run (double* left, double* right, int numSamples) noexcept;

    /** Clears the filter memory of every stage of every band; nothing else
        changes. Audio thread. */
    void reset() noexcept;

    double getSampleRate() const noexcept                 { return sampleRate; }
    int getActiveCount() const noexcept                   { return activeCount; }
    int getActiveBand (int index) const noexcept          { return activeBands[index]; }
    const BandState& getBand (int index) const noexcept   { return bands[index]; }

    /** The next setBands() sets targets and current values at once. Set after
        construction and prepare(), and by the engine when it switches into
        zero-latency mode (together with stepPosition = 0 and reset()). */
    bool snapNext = true;

    /** Samples run since the last smoothing step (0..15); kept across blocks. */
    int32_t stepPosition = 0;

private:
    void advanceSmoothing() noexcept;
    bool nextStepKeepsActivity() const noexcept;
    void captureSegment (int segment, bool mono) noexcept;
    bool refreshBand (BandState& band, bool deferBells = false) noexcept;
    void designCurrentStage (BandState& band) noexcept;
    void designPendingBells() noexcept;
    void finishDesign (BandState& band) noexcept;
    void updateActiveList() noexcept;
    void process (double* left, double* right, int numSamples, int firstSegment = 0) noexcept;

    void processCrossfading (BandState& band, int numSamples, bool mono) noexcept;
    void runPipelined (int numSamples, int firstSegment) noexcept;
    template <bool Segmented> void runQueued (int numSamples, int segments) noexcept;

    double sampleRate = 48000.0;
    double smoothingCoefficient = 0.0;
    double crossfadeStep = 0.0;
    int32_t activeCount = 0;
    int32_t activeBands[numBands] {};
    BandState bands[numBands];

    // True when the last smoothing step changed nothing and no crossfade runs:
    // until setBands() changes something, the filters are fixed.
    bool settled = false;

    // True from a smoothing step that left every gain at its target until
    // setBands(): the steps that follow start or stop no stage.
    bool gainsAtTargets = false;

    // True when a band in the active list was crossfading when the list was
    // made: its crossfade may have ended since, so the list must be made anew.
    bool listHasCrossfade = true;

    // Scratch for one chunk (at most maxChunk samples, in one smoothing step
    // or, while the bands move, in several as segments), as (left, right) or
    // (mid, side) pairs, and the sections queued to run over it.
    static constexpr int maxChunk = 256;
    struct SectionRef
    {
        const double* coefficients;   // [5][2]; with segments, five rows of two lanes segmentRow doubles apart
        double* state;                // [2][2]
    };

    static constexpr int maxQueued = numBands * BiquadCascade::maxSections;

    alignas (16) double frame[maxChunk][2] {};
    SectionRef queued[maxQueued] {};
    int numQueued = 0;

    // Bells whose design advanceSmoothing() has put off, to run them together.
    int32_t pendingBells[numBands] {};
    int32_t numPendingBells = 0;

    // Two sections to a four-lane register where the processor has AVX2.
    bool useAvx2 = false;

    // On mono input every stage runs on lane 0 only; its coefficients are
    // laid out here as they are queued.
    alignas (16) double monoLanes[maxQueued][5][2] {};

    // While the bands move and no crossfade runs, a chunk spans several
    // smoothing steps whenever the steps only change coefficients: each step
    // (a segment of the chunk) keeps its own copy of every active band's
    // section coefficients, and every section takes a segment's coefficients
    // from that segment's first sample on. The pipelines then fill and drain
    // once per chunk rather than once per step, and each sample meets exactly
    // the coefficients it would have met in a chunk of its own.
    // A segment's copies are laid out [b0, b1, b2, a1, a2][section][lane], the
    // sections in the order process() queues them (each band's from
    // segmentOffset[band] on), so that two sections queued one after the
    // other give each coefficient's four lanes in one load.
    static constexpr int maxSegments = maxChunk / stepSize + 1;
    static constexpr int segmentRow = maxQueued * 2;          // doubles
    static constexpr int segmentStride = 5 * segmentRow;      // doubles
    alignas (32) double segmentCoefficients[maxSegments][5][maxQueued][2] {};
    int32_t segmentOffset[numBands] {};
    int32_t segmentStart[maxSegments + 1] {};   // chunk offsets; the last is the chunk's length
    int32_t numSegments = 1;

    // What captureSegment copies into each section's place, listed at a
    // chunk's first segment: the stage's lanes, or on mono input its section.
    const double (*captureLanes[maxQueued])[2] {};
    const BiquadSection* captureSections[maxQueued] {};
    int32_t numCaptured = 0;

    // For one run over a chunk: the segment of each sample, and the first
    // sample of each segment but the first.
    int32_t segmentOfSample[maxChunk] {};
    int32_t segmentBoundary[maxSegments] {};
};
