#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "BandSnapshot.h"
#include "ChangeGestures.h"
#include "EqEngine.h"
#include "ParameterEditRecorder.h"
#include "ParameterTreeSync.h"
#include "PublishedState.h"
#include "platform/VST3ClientExtensionsProvider.h"

#include <atomic>
#include <memory>
#include <vector>

struct FirKernel;
class ReaperEmbed;
class ZovezAudioProcessor;

/** A new editor window for the processor, owned by the caller. Defined with
    the editor, so that the engine needs none of the editor's headers.
    Message thread. */
juce::AudioProcessorEditor* createZovezEditor (ZovezAudioProcessor&);

/** The plug-in instance the host creates through JUCE's wrapper.

    Owns the parameters and state tree (the single source of truth for the
    band settings), the undo manager and the atomics the editor shares with the
    audio thread. Threads: the host's audio thread runs processBlock; the
    message thread constructs, prepares (with audio stopped), runs the editor
    and restores states; a host may save the state on any thread of its own.
*/
class ZovezAudioProcessor : public juce::AudioProcessor,
                            public VST3ClientExtensionsProvider
{
public:
    ZovezAudioProcessor();
    ~ZovezAudioProcessor() override;

    const juce::String getName() const override { return "Zovez"; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}

    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override { return createZovezEditor (*this); }
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // VST3 validators refuse an empty program name.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    /** The host state blob. Any thread but the audio thread: reads the
        published state and the parameters' values, and writes nothing. */
    void getStateInformation (juce::MemoryBlock& destData) override;

    /** Takes in a host state blob. Message thread. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The REAPER extension object, made on the first call; the same object on
        every later call, alive until the processor is destroyed. Message thread. */
    juce::VST3ClientExtensions* getVST3ClientExtensions() override;

    /** The 24 bands and the scale from the parameters' raw values. Any thread. */
    BandSnapshot getBandSnapshot() const noexcept;

    /** getBandSnapshot() plus the globals, listenedBand and mode. Any thread;
        called once per block on the audio thread. */
    ProcessingSnapshot getProcessingSnapshot() const noexcept;

    /** Clamps to 0..2, stores it, writes "mode" into the state tree and wakes
        the FIR builder. Message thread. */
    void setMode (int newMode);

    /** Wakes the FIR builder so it looks for changes at once. Any thread but the audio thread. */
    void wakeFirBuilder();

    /** Copies up to maxSamples samples of the analyser's input (pre) and output
        (post) traces, oldest first, and returns how many. Message thread; both
        destinations hold maxSamples floats. */
    int readAnalyserSamples (float* pre, float* post, int maxSamples);

    //==============================================================================
    // State, presets and A/B (implemented in ZovezAudioProcessorState.cpp).

    /** Writes the preset file as a copy of the live state named after the file;
        the old file stays intact when writing fails. Message thread. */
    bool savePresetFile (const juce::File& file);

    /** Applies the preset parameters of a preset file as one undo step.
        Returns false, changing nothing, for a file that is missing, too large,
        too deeply nested, unparsable or not a "STATE" document. Message thread. */
    bool loadPresetFile (const juce::File& file);

    /** "Init": every preset parameter to its default, as one undo step. Message thread. */
    void resetToDefaults();

    /** Switches the live state to A (0) or B (1), keeping the processing mode
        out of the switch and clearing the undo history. Message thread. */
    void selectABSlot (int index);

    /** Copies the live state into the slot that is not current. Message thread. */
    void copyStateToOtherSlot();

    /** The state's "presetName", empty when absent. Message thread. */
    juce::String getPresetName() const;

    /** How many times the bands have been replaced as a whole: a preset, Init,
        an A/B switch to a filled slot, a restored host state, and each UNDO
        or REDO of a preset or Init. An edit held across a change of this
        count no longer holds the band it began on. Any thread. */
    uint32_t getStateReplacementCount() const noexcept { return stateReplacements.load(); }

    /** The presets folder under the user's Documents folder; worked out on
        every call and never created here. Any thread. */
    static juce::File getPresetsFolder();

    /** False only for "bypass", "delta" and "monitor", which presets leave alone. */
    static bool isPresetParameter (const juce::String& parameterID);

    /** Sets "stateVersion" = 1 on the tree (no undo) and returns the same tree. */
    static juce::ValueTree stampStateVersion (juce::ValueTree tree);

    /** Readers of the state tree's root properties. Each converts the stored
        value (text after a restored host state), gives its default when the
        property is absent, reads text that is not a finite number ("abc",
        "nan") as 0, and clamps. Message thread. */
    double getUiScaleProperty() const;          // 1.0, clamped to 0.75..2.0
    double getGraphRangeProperty() const;       // 12; anything but 3, 6, 12 or 30 reads as 12
    int getSelectedProperty() const;            // -1; anything outside 0..23 reads as -1
    bool getAnalyserProperty() const;           // true
    int getModeProperty() const;                // 0, clamped to 0..2
    int getAnalyserWindowProperty() const;      // 0, clamped to 0..5
    int getAnalyserResolutionProperty() const;  // 2, clamped to 0..3
    int getAnalyserSpeedProperty() const;       // 2, clamped to 0..4
    int getAnalyserTiltProperty() const;        // 0, clamped to 0..4
    int getAnalyserRangeProperty() const;       // 1, clamped to 0..2

    /** A/B slots: index 0 is A, 1 is B. Each holds a deep copy of a whole state
        tree, or nothing until first left or filled. Message thread only. */
    juce::ValueTree abSlots[2];
    int currentSlot = 0;

    std::atomic<int> mode { 0 };

    /** The user's edits: what editRecorder records, and the marks of preset
        loads and Init. The parameter tree has no undo manager of its own, so
        nothing it writes into its state is recorded. Message thread. */
    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState apvts;

    /** The parameters' open change gestures and the drags that hold them:
        the editor opens, ends and writes gestures only through here. */
    ChangeGestures gestures { *this };

    std::atomic<int> listenedBand { -1 };
    std::atomic<bool> analyserEnabled { true };
    std::atomic<float> levelMatchGainDb { 0.0f };
    std::atomic<bool> clipped { false };

    static constexpr int analyserFifoSize = 8192;

    /** The linear-phase kernels' designer: wakes every 30 ms or when notified,
        rebuilds when anything that shapes the filter changed, and frees the
        kernels the audio thread retired. */
    class FirBuilder : public juce::Thread
    {
    public:
        explicit FirBuilder (ZovezAudioProcessor& o) : juce::Thread ("Zovez FIR"), owner (o) {}
        void run() override;

    private:
        /** Deletes every kernel waiting in the three retire rings. */
        void freeRetiredKernels();

        ZovezAudioProcessor& owner;
    };

    /** One-slot mailbox from the builder to the audio thread. */
    std::atomic<FirKernel*> pendingKernel { nullptr };
    std::atomic<double> builderSampleRate { 0.0 };
    std::atomic<bool> monoInput { false };
    std::atomic<int> prepareCount { 0 };

private:
    /** Counts the changes of every parameter's raw value. JUCE stores a raw
        value and then tells the listeners, so a count read (acquire) before
        the values covers every change it includes; a change made meanwhile
        raises the count again and is read at the next block. */
    class ParameterChangeCount : private juce::AudioProcessorValueTreeState::Listener
    {
    public:
        /** Listens to every parameter of `apvts`, which must outlive this. */
        explicit ParameterChangeCount (juce::AudioProcessorValueTreeState& apvts);
        ~ParameterChangeCount() override;

        uint32_t get() const noexcept   { return count.load (std::memory_order_acquire); }

    private:
        void parameterChanged (const juce::String&, float) override   { count.fetch_add (1, std::memory_order_release); }

        juce::AudioProcessorValueTreeState& state;
        std::atomic<uint32_t> count { 0 };
    };

    void readBandParameters (BandSnapshot& snapshot) const noexcept;

    /** Everything of the processing snapshot that comes from parameters: all
        but listenedBand and mode. */
    void readParameters (ProcessingSnapshot& snapshot) const noexcept;

    /** blockSnapshot with the parameters read again if any changed since the
        last read, and listenedBand and mode as they stand. Audio thread, or
        prepareToPlay. */
    const ProcessingSnapshot& updateBlockSnapshot (bool readAll) noexcept;

    void acceptPendingKernel() noexcept;
    void reportLatency (int latency);

    std::atomic<float>* bandParamValues[BandSnapshot::numBands][7] {};
    std::atomic<float>* scaleParam = nullptr;
    std::atomic<float>* outputParam = nullptr;
    std::atomic<float>* matchParam = nullptr;
    std::atomic<float>* bypassParam = nullptr;
    std::atomic<float>* deltaParam = nullptr;
    std::atomic<float>* monitorParam = nullptr;

    // After apvts: listen to its state and parameters from construction to destruction.
    ParameterTreeSync parameterTreeSync { apvts };
    ParameterChangeCount parameterChanges { apvts };
    ParameterEditRecorder editRecorder { apvts, undoManager };

    // What getStateInformation reads, on whatever thread the host saves.
    PublishedState publishedState { apvts };

    // The snapshot processBlock hands the engine, and the change count its
    // parameter values were read at.
    ProcessingSnapshot blockSnapshot;
    uint32_t blockSnapshotChanges = 0;

    EqEngine engine;
    std::vector<float> analyserPre;   // the chunk of processBlock's work: max (512, the prepared block size)
    std::vector<float> analyserDelay;
    int analyserDelayPos = 0;
    int currentLatency = -1;

    // Raised by every replacement of the bands as a whole (getStateReplacementCount).
    std::atomic<uint32_t> stateReplacements { 0 };

    FirBuilder firBuilder { *this };

    juce::AbstractFifo analyserFifo { analyserFifoSize };
    float analyserBuffers[2][analyserFifoSize] {};

    // Last member: destroyed first, after the destructor has stopped the
    // builder and freed the kernels.
    std::unique_ptr<ReaperEmbed> reaperEmbed;

    friend struct ZovezAudioProcessorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZovezAudioProcessor)
};
